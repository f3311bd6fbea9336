// Share links and share mails of the sync service against a real devserver:
// the replies and the desktop notifications for each kind of answer, and the
// credentials travelling in the body of a JSON request, never in its address.
#include "services/sync/QSyncConfig.h"
#include "services/sync/qsync_xpc.h"

#include "core/config/ServiceCredentials.h"

#include "devserver/testsupport/SuiteServer.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Both paths have no leading slash. answerNext passes them to the server's fault rule and
// connection drop, so they must name the endpoints the service really calls.
const QString kLinkPath = QStringLiteral("api/2/qss/get_share_link");
const QString kMailPath = QStringLiteral("api/2/qss/share_with_mail");
const QString kErrorTitle = QStringLiteral("Quarn Space Share Error");
const QString kMaintenanceText = QStringLiteral("Space is temporarily in maintenance. Please try again later");

// How the server is made to answer one share request.
enum class Answer { Real, NoUrl, Maintenance, NotADictionary, NoStatus, ConnectionLost };

// Runs each test against one devserver shared by the suite, with a temporary home, config and
// service of its own. Server state therefore outlives a test, while settings and collected
// notifications do not.
class QSyncSharing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server.start(); }
    static void TearDownTestSuite() { s_server.stop(); }

    void SetUp() override
    {
        // SetUpTestSuite does not look at the outcome of the start, so a server that failed to
        // come up is reported here and the test body is not run.
        ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
        ASSERT_TRUE(s_server->resetHooks());
        // This token serves only the upload below. The service under test is not given it and has
        // to log in for itself.
        const auto token = s_server->client().postForm("api/1/client_account_info",
            {{"username", s_server->userName().toStdString()}, {"password", s_server->password().toStdString()}});
        ASSERT_EQ(token.status, 200) << token.body;
        auto client = s_server->client();
        client.addHeader("Authorization: Bearer " + token.json().value("authentication_token").toString().toStdString());
        // Puts the one file on the server that the link cases can share. Offset 0 together with
        // eof makes this single chunk the whole file; /docs/none.txt is not uploaded, which the
        // "no such item" case relies on.
        const auto upload = client.postBytes("api/2/qss/upload_chunk",
            {{"filepath", "/docs/a.txt"}, {"offset", "0"}, {"eof", "true"}, {"mtime", "1600000000"}}, "shared\n");
        ASSERT_EQ(upload.status, 200) << upload.body;

        // No stored token: the service fetches one with the keychain's password.
        ASSERT_TRUE(platform::SettingsDomain(platform::kQuarnDomain).update([](QVariantMap& domain) {
            // Written before the config is built, so it cannot read the settings without them. The
            // uuid is looked for again in the mail record at the end of the mail test.
            domain.insert("VaskAPIURL", s_server->baseUrl().toString());
            domain.insert("QuarnVask Account Info",
                          QVariantMap{{"Quarn Username", s_server->userName()}, {"uuid", "share-test"}});
        }));
        QSyncConfig::Dependencies settings;
        settings.readPassword = [](const QString&, QString* password) {
            *password = s_server->password();
            return platform::Error();
        };
        // The login is a real request to the devserver; of the credentials' sources, only the
        // password lookup above is replaced.
        settings.requestAccountInfo = [](const QUrl& url, const QVariantMap& fields, const QString& agent) {
            return servicecredentials::postAccountInfo(url, fields, agent, 5.0);
        };
        config = std::make_unique<QSyncConfig>(std::move(settings));
        qsync_xpc::Dependencies dependencies;
        // Collects each notification as "title: text" instead of showing it, which is the form the
        // expected lists in the tables use.
        dependencies.showShareNotification = [this](const QString& title, const QString& text) {
            shown << title + ": " + text;
        };
        service = std::make_unique<qsync_xpc>(*config, std::move(dependencies));
    }

    // Prepares the server for the next call to the given path. Call it after resetHooks, which
    // clears what an earlier case prepared, and before the service sends its request.
    void answerNext(const QString& path, Answer answer)
    {
        // The HTTP status stays 200, so the service can only tell these answers apart by their
        // body. A failed assertion in here leaves just the lambda, but still fails the test.
        const auto fault = [&](const QJsonValue& body) {
            const QJsonObject rule{{"path", path}, {"status", 200}, {"body", body}, {"content_type", "application/json"}};
            ASSERT_EQ(s_server->admin("fault", rule).status, 200);
        };
        switch (answer) {
        case Answer::Real:
            break;
        case Answer::NoUrl:
            fault(QJsonObject{{"success", true}, {"body", QJsonObject{{"status", "success"}}}});
            break;
        // Maintenance is switched on for the server as a whole; the path plays no part, unlike in
        // the faults and the dropped connection.
        case Answer::Maintenance:
            ASSERT_TRUE(s_server->setMaintenance(true));
            break;
        case Answer::NotADictionary:
            // The text is valid JSON but an array, so parsing succeeds and the check for a
            // dictionary is what has to reject it.
            fault(QStringLiteral("[\"success\"]"));
            break;
        case Answer::NoStatus:
            fault(QJsonObject{{"success", true}, {"body", QJsonObject{}}});
            break;
        case Answer::ConnectionLost:
            ASSERT_TRUE(s_server->setDrop(path));
            break;
        }
    }

    // The share calls' entries in the server's request list.
    QJsonArray shareRequests() const
    {
        // The list also holds requests that are not share calls, such as a login, so entries are
        // picked by path.
        QJsonArray found;
        for (const QJsonValue& entry : s_server->admin("requests", {}, false).json().value("requests").toArray()) {
            if (entry.toObject().value("path").toString().contains("/qss/share_with_mail") ||
                entry.toObject().value("path").toString().contains("/qss/get_share_link"))
                found.append(entry);
        }
        return found;
    }

    static inline devserver::testing::SuiteServer s_server;
    platform::testing::TemporaryHome home;
    // Declared after the home and before the service: members are destroyed in reverse order, so
    // the service goes before the config it was built on, and both before the temporary home.
    std::unique_ptr<QSyncConfig> config;
    std::unique_ptr<qsync_xpc> service;
    QStringList shown;
};

} // namespace

// A failed link request replies with an empty string. Whether the user is also told depends on the
// failure: maintenance has its own text, an unusable answer or a missing item the general one,
// while a lost connection or a success without a url stays silent.
TEST_F(QSyncSharing, LinkRepliesAndNotifications)
{
    const struct {
        const char* name;
        QString path;
        Answer answer;
        bool link;
        QStringList shown;
    } cases[] = {
        {"success", "/docs/a.txt", Answer::Real, true, {}},
        {"success without a url", "/docs/a.txt", Answer::NoUrl, false, {}},
        {"maintenance", "/docs/a.txt", Answer::Maintenance, false, {kErrorTitle + ": " + kMaintenanceText}},
        {"not a dictionary", "/docs/a.txt", Answer::NotADictionary, false, {kErrorTitle + ": Share link generation error"}},
        {"no such item", "/docs/none.txt", Answer::Real, false, {kErrorTitle + ": Share link generation error"}},
        {"connection lost", "/docs/a.txt", Answer::ConnectionLost, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        ASSERT_TRUE(s_server->resetHooks());
        answerNext(kLinkPath, c.answer);
        // A marker no real reply equals. Starting from an empty string would make a failure's
        // empty reply look like no reply at all.
        QString link = QStringLiteral("<no reply>");
        service->linkForSharingFile(c.path, false, [&](const QString& reply) { link = reply; });
        ASSERT_TRUE(platform::testing::waitUntil([&] { return link != QStringLiteral("<no reply>"); }));
        // Only the start of the link is compared, as the rest is made by the server.
        if (c.link)
            EXPECT_TRUE(link.startsWith(s_server->baseUrl().toString())) << qPrintable(link);
        else
            EXPECT_EQ(link, QString());
        // Compared right after the reply, so a notification has to be out by then. The whole list
        // is compared, so a repeated one fails as well.
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(QSyncSharing, MailRepliesAndNotifications)
{
    // Two addresses show how the success text is put together: each is followed by a space, the
    // last one too.
    const QStringList emails{"x@example.org", "y@example.org"};
    const struct {
        const char* name;
        Answer answer;
        bool sent;
        QStringList shown;
    } cases[] = {
        {"success", Answer::Real, true, {"Quarn Space Share: Email sent to x@example.org y@example.org "}},
        {"maintenance", Answer::Maintenance, false, {kErrorTitle + ": " + kMaintenanceText}},
        {"not a dictionary", Answer::NotADictionary, false, {kErrorTitle + ": Error"}},
        {"body without a status", Answer::NoStatus, false, {kErrorTitle + ": Error"}},
        {"connection lost", Answer::ConnectionLost, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        ASSERT_TRUE(s_server->resetHooks());
        answerNext(kMailPath, c.answer);
        // Empty until the callback runs, which keeps a reply of false apart from no reply yet.
        std::optional<bool> sent;
        service->sendSharingFileByEmail("/docs", true, emails, [&](bool reply) { sent = reply; });
        ASSERT_TRUE(platform::testing::waitUntil([&] { return sent.has_value(); }));
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(shown, c.shown);
    }
    // The last case left the connection being dropped. The reset lifts that but keeps the recorded
    // mails, which are read next.
    ASSERT_TRUE(s_server->resetHooks());
    const QJsonArray mails = s_server->records("share_mail");
    ASSERT_FALSE(mails.isEmpty());
    // The server is shared and may hold mails of other tests, so the newest record is taken.
    const QJsonObject mail = mails.last().toObject();
    EXPECT_EQ(mail.value("uuid").toString(), "share-test");
    EXPECT_EQ(mail.value("body").toObject().value("emails").toArray(), (QJsonArray{"x@example.org", "y@example.org"}));
    // The true passed for "/docs" in the call has to arrive as the directory flag.
    EXPECT_TRUE(mail.value("body").toObject().value("directory").toBool());
}

TEST_F(QSyncSharing, CredentialsTravelInTheJsonBodyOnly)
{
    // Both calls are started before either is waited for, so their replies may come in any order;
    // only the count matters.
    int replies = 0;
    service->linkForSharingFile("/docs/a.txt", false, [&](const QString&) { ++replies; });
    service->sendSharingFileByEmail("/docs/a.txt", false, {"x@example.org"}, [&](bool) { ++replies; });
    ASSERT_TRUE(platform::testing::waitUntil([&] { return replies == 2; }));
    const QJsonArray requests = shareRequests();
    // Exactly two: a repeated request, or a share call left in the list by an earlier test, would
    // fail here.
    ASSERT_EQ(requests.size(), 2);
    for (const QJsonValue& entry : requests) {
        const QJsonObject request = entry.toObject();
        EXPECT_EQ(request.value("method").toString(), "POST");
        // An address without query keys cannot carry the user name, password or token.
        EXPECT_TRUE(request.value("query_keys").toArray().isEmpty()) << qPrintable(request.value("path").toString());
        EXPECT_TRUE(request.value("content_type").toString().startsWith("application/json"));
    }
}
