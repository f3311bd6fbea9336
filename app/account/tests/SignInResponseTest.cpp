// What the sign-in answers mean and which addresses a sign-in stores.
#include "app/account/QVSignInResponse.h"

#include <gtest/gtest.h>

namespace {

// Ends with an explicit port, so a test can compare it unchanged with what fromReply gives for an
// entry it does not accept.
const QString kFallback = QStringLiteral("https://vask-api.example.com:443");

// Each row gives a body and the tag it arrived with. An error entry defeats a true success, so
// success true with error "Broken" still ends in kTextServerError. With status "maintenance", the
// mere presence of a message key changes the text: without one it is kTextMaintenance, with a null
// one kTextAccountMaintenance.
TEST(SignInResponse, answersSelectTheirMessages)
{
    // decode compares this with the tag it is handed: the last row has a body that would succeed,
    // but the tag "other" turns it into a server error.
    const QString tag = QVSignInResponse::kTag;
    struct Case {
        const char* body;
        QString tag;
        bool success;
        // Left empty for the successes, so a failure text that lingers on a good answer fails the
        // test too.
        QString text;
    } cases[] = {
        {R"({"success": true})", tag, true, {}},
        {R"({"success": "true"})", tag, true, {}},
        {R"({"success": 1})", tag, true, {}},
        {R"({"success": false, "error": "Unauthorized"})", tag, false, QVSignInResponse::kTextAccountNotAuthorized},
        {R"({"error": "account not active"})", tag, false, QVSignInResponse::kTextAccountNotActive},
        {R"({"error": "unauthorized"})", tag, false, QVSignInResponse::kTextServerError},
        {R"({"success": true, "error": "Broken"})", tag, false, QVSignInResponse::kTextServerError},
        {R"({"success": false, "status": "maintenance"})", tag, false, QVSignInResponse::kTextMaintenance},
        {R"({"success": false, "status": "maintenance", "message": null})", tag, false,
         QVSignInResponse::kTextAccountMaintenance},
        {R"({"success": false, "status": "other"})", tag, false, QVSignInResponse::kTextServerError},
        {R"({"success": false})", tag, false, QVSignInResponse::kTextServerError},
        {R"({"success": null})", tag, false, QVSignInResponse::kTextServerError},
        {R"({"full_name": "A"})", tag, false, QVSignInResponse::kTextServerError},
        {R"([true])", tag, false, QVSignInResponse::kTextServerError},
        {R"("text")", tag, false, QVSignInResponse::kTextServerError},
        {"<html>", tag, false, QVSignInResponse::kTextServerError},
        {"", tag, false, QVSignInResponse::kTextServerError},
        {R"({"success": true})", QStringLiteral("other"), false, QVSignInResponse::kTextServerError},
    };
    for (const Case& c : cases) {
        const auto answer = QVSignInResponse::decode(QByteArray(c.body), c.tag);
        EXPECT_EQ(answer.success, c.success) << c.body;
        EXPECT_EQ(answer.failureText, c.text) << c.body;
    }
    // The row for this body above sees just the general server error; this flag is what tells a
    // caller that the body could not be read.
    EXPECT_TRUE(QVSignInResponse::decode("<html>", tag).undecodable);
}

TEST(SignInResponse, replyAddressesAreTakenOnlyAsHttpsWithTheirPort)
{
    struct Case {
        QVariantMap reply;
        // The order is api, sync, backup, matching the reply's api_url, qsync_url and
        // qbackupd_url.
        QVSignInResponse::ServiceAddresses expected;
    } cases[] = {
        {{{"api_url", "https://api.example.com:8443"}}, {"https://api.example.com:8443", kFallback, kFallback}},
        {{{"api_url", "https://api.example.com"}, {"qsync_url", "https://sync.example.com/"},
          {"qbackupd_url", "https://backup.example.com:9443"}},
         {"https://api.example.com:443", "https://sync.example.com:443/", "https://backup.example.com:9443"}},
        // Credentials never go to a host in the clear, nor to a host the reply does not name.
        {{{"api_url", "http://api.example.com:80"}, {"qsync_url", 5}, {"qbackupd_url", "api.example.com"}},
         {kFallback, kFallback, kFallback}},
        {{}, {kFallback, kFallback, kFallback}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVSignInResponse::fromReply(c.reply, kFallback), c.expected) << qPrintable(c.expected.api);
        // Checks the expected addresses, which the comparison above has just tied to the returned
        // ones.
        for (const QString& address : {c.expected.api, c.expected.sync, c.expected.backup})
            EXPECT_TRUE(QVSignInResponse::isSecure(address));
    }
}

// Typed text is treated more kindly than a reply: surrounding blanks are dropped and a missing
// scheme means https, so "api.example.com:8443" is accepted here although fromReply refuses a bare
// host. A scheme other than https, a missing host or a blank inside the host gives no address.
TEST(SignInResponse, typedAddressesBecomeHttpsWithAPort)
{
    struct Case {
        QString text;
        std::optional<QString> address;
    } cases[] = {
        {"https://api.example.com", "https://api.example.com:443"},
        {"https://api.example.com:8443", "https://api.example.com:8443"},
        {"api.example.com", "https://api.example.com:443"},
        {"api.example.com:8443", "https://api.example.com:8443"},
        {"  https://127.0.0.1:9000/  ", "https://127.0.0.1:9000/"},
        {"http://api.example.com", std::nullopt},
        {"ftp://api.example.com", std::nullopt},
        {"https://", std::nullopt},
        {"https://exa mple.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = QVSignInResponse::typedAddress(c.text);
        // Must stop the test on a mismatch, because the block below dereferences c.address
        // whenever url holds a value.
        ASSERT_EQ(url.has_value(), c.address.has_value()) << qPrintable(c.text);
        if (url) {
            EXPECT_EQ(QVSignInResponse::addressText(*url), *c.address) << qPrintable(c.text);
        }
    }
    // The first typed address serves both api and backup, the second one sync, so two fields fill
    // three addresses.
    const auto typed = QVSignInResponse::fromTyped(*QVSignInResponse::typedAddress("api.example.com"),
                                                   *QVSignInResponse::typedAddress("https://space.example.com:9"));
    EXPECT_EQ(typed, (QVSignInResponse::ServiceAddresses{"https://api.example.com:443", "https://space.example.com:9",
                                                         "https://api.example.com:443"}));
}

TEST(SignInResponse, secureFlagIsFalseOnlyForHttp)
{
    EXPECT_FALSE(QVSignInResponse::isSecure("http://a:80"));
    EXPECT_TRUE(QVSignInResponse::isSecure("https://a:443"));
    // An address without a scheme counts as secure, so a true result does not prove that the text
    // begins with https.
    EXPECT_TRUE(QVSignInResponse::isSecure("a:443"));
}

// The entry map has the same seven keys whatever the reply holds. A key the reply lacks is present
// with an invalid value, so merging the map over an older account clears the old value instead of
// leaving it.
TEST(SignInResponse, missingReplyEntriesReplaceWhatTheAccountHeld)
{
    const QVariantMap entries = QVSignInResponse::accountEntries({{"full_name", "Ann"}, {"authentication_token", "t"}});
    EXPECT_EQ(entries.size(), 7);
    EXPECT_EQ(entries.value("Quarn Fullname").toString(), "Ann");
    EXPECT_EQ(entries.value("Quarn Token").toString(), "t");
    // Both checks are needed: value() returns an invalid QVariant for an absent key as well.
    EXPECT_TRUE(entries.contains("Quarn Email"));
    EXPECT_FALSE(entries.value("Quarn Email").isValid());
}

} // namespace
