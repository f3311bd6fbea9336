// Who may call and with what: credentials and tokens, confined paths, the
// quota, TLS trust, and the test hooks that the client's retry tests drive.
#include "ApiSession.h"
#include "SharedServer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

namespace devserver::testing {
namespace {

// Tries each row on two endpoints: a download, which must answer 403 and leak no file bytes, and
// the sign-in call, whose outcome depends on the name and password alone.
TEST(Credentials, wrongOrMissingCredentialsGetUnauthorizedAndNoData)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    ASSERT_EQ(session.upload("/private.txt", "mine").status, 200);
    const HttpClient client = sharedServer().client();
    struct Case {
        const char* name;
        HttpParams credentials;
        // The expected result of sign-in only. The bad-token row has the right name and password,
        // so client_account_info answers 200 there while the download still answers 403.
        bool passwordRight;
    };
    const std::vector<Case> cases {
        {"wrong password", {{"username", session.userName()}, {"password", "guess"}}, false},
        {"unknown user", {{"username", "nobody"}, {"password", session.password()}}, false},
        {"no password", {{"username", session.userName()}}, false},
        {"nothing", {}, false},
        // A token, once given, is what counts.
        {"bad token", {{"auth_token", "0000"}, {"username", session.userName()}, {"password", session.password()}},
            true},
    };
    for (const Case& c : cases) {
        // A copy, because the file path is added for the download while the sign-in call below
        // sends the credentials unchanged.
        HttpParams query = c.credentials;
        query.emplace_back("filepath", "/private.txt");
        const HttpResponse reply = client.get("api/2/qss/download", query);
        EXPECT_EQ(reply.status, 403) << c.name;
        EXPECT_EQ(reply.json().value("error").toString(), "Unauthorized") << c.name;
        // Searches the raw body for the stored content, so a refusal that carried the file along
        // with its error would still fail.
        EXPECT_EQ(reply.body.find("mine"), std::string::npos) << c.name;
        EXPECT_EQ(client.postForm("api/1/client_account_info", c.credentials).status, c.passwordRight ? 200 : 403)
            << c.name;
    }
}

TEST(Credentials, tokenWorksAsParameterAndAsBearerHeader)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    ASSERT_EQ(session.upload("/t.txt", "token data").status, 200);
    HttpClient client = sharedServer().client();
    const HttpResponse info = client.postForm("api/1/client_account_info",
        {{"username", session.userName()}, {"password", session.password()}, {"secret", "0123"}});
    ASSERT_EQ(info.status, 200);
    const std::string token = info.json().value("authentication_token").toString().toStdString();
    ASSERT_FALSE(token.empty());
    // The port after the colon varies, so only the prefix is compared.
    EXPECT_TRUE(info.json().value("api_url").toString().startsWith("https://127.0.0.1:"));

    EXPECT_EQ(client.get("api/2/qss/download", {{"filepath", "/t.txt"}, {"auth_token", token}}).body, "token data");
    // From here on the header goes out with the client's calls. The next download has no
    // auth_token in its query, so the header alone has to authenticate it.
    client.addHeader("Authorization: Bearer " + token);
    EXPECT_EQ(client.get("api/2/qss/download", {{"filepath", "/t.txt"}}).body, "token data");
}

TEST(Credentials, signInHandsOutTheServersOwnAddressWhateverTheHostHeaderSays)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    HttpClient client = sharedServer().client();
    // Names a different host than the one connected to. If the reply built its URLs from this
    // header, they would differ from baseUrl() and the loop below would fail.
    client.addHeader("Host: attacker.example:443");
    const HttpResponse info
        = client.postForm("api/1/client_account_info", {{"username", session.userName()}, {"password", session.password()}});
    ASSERT_EQ(info.status, 200) << info.body;
    const QString expected = sharedServer().baseUrl().toString();
    for (const char* key : {"api_url", "qsync_url", "qbackupd_url"})
        EXPECT_EQ(info.json().value(key).toString(), expected) << key;
}

TEST(Credentials, basicHeaderKeepsThePasswordOutOfTheUrl)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    ASSERT_EQ(session.upload("/b.txt", "basic").status, 200);
    HttpClient client = sharedServer().client();
    // Basic credentials are the Base64 form of "name:password", split at the first colon. Names
    // from newAccount hold a test name, a dash and a number, so they contain no colon that could
    // move the split.
    client.addHeader("Authorization: Basic "
        + QByteArray::fromStdString(session.userName() + ":" + session.password()).toBase64().toStdString());
    EXPECT_EQ(client.get("api/2/qss/download", {{"filepath", "/b.txt"}}).body, "basic");
}

TEST(Paths, escapesAndMalformedPathsAreRefused)
{
    ApiSession session = ApiSession::newAccount(sharedServer());
    // The NUL case passes its length, 4, to the constructor. Built from the bare literal, the
    // string would stop at "/a", which is a valid path. The last entry is 1101 bytes long and
    // tests the length limit.
    const std::vector<std::string> badPaths {"../etc/passwd", "/a/../../b", "/a/./b", "//a", "/a//b", "relative",
        "", std::string("/a\0b", 4), "/" + std::string(1100, 'x')};
    for (const std::string& path : badPaths) {
        EXPECT_EQ(session.upload(path, "x").status, 400) << path;
        EXPECT_EQ(session.download(path).status, 400) << path;
        EXPECT_EQ(session.mkdir(path).status, 400) << path;
        EXPECT_EQ(session.form("api/1/qss/rename", {{"source", "/"}, {"destination", path}}).status, 400) << path;
    }
    // A batch with two good paths and one bad one is refused as a whole.
    EXPECT_EQ(session.json("api/1/qss/mkdir", {{"dirpath", "/ok"}, {"more_paths", QJsonArray {"/fine", "/../no"}}})
                  .status,
        400);
    // Shows that the batch is checked before anything is made: the valid first path must not exist
    // after the refusal.
    EXPECT_FALSE(session.exists("/ok").value("exists").toBool());
}

TEST(Quota, uploadsBeyondTheQuotaAreRefusedWith403)
{
    ApiSession session = ApiSession::newAccount(sharedServer(), 1000);
    // A chunk size of 1000 sends the 600 bytes in one call, leaving 400 of the 1000-byte quota.
    ASSERT_EQ(session.upload("/a", std::string(600, 'a'), {1000, false, 1}).status, 200);
    // 600 stored plus 600 new makes 1200, over the quota of 1000.
    const HttpResponse full = session.upload("/b", std::string(600, 'b'), {1000, false, 1});
    EXPECT_EQ(full.status, 403);
    // Quota and bad credentials share status 403, so only the error text lets a client tell them
    // apart.
    EXPECT_NE(full.json().value("error").toString(), "Unauthorized");
    EXPECT_FALSE(session.exists("/b").value("exists").toBool());
    // Versions count too; deleting one frees its space.
    EXPECT_EQ(session.upload("/a", std::string(500, 'c'), {1000, false, 1}).status, 403);
    // The refused 500-byte version of /a would have brought the total to 1100. Deleting /a gives
    // its 600 bytes back, so the same /b that failed before now fits, this time sent as six chunks
    // of 100.
    ASSERT_EQ(session.form("api/1/qss/delete", {{"filepath", "/a"}}).status, 200);
    EXPECT_EQ(session.upload("/b", std::string(600, 'b'), {100, false, 1}).status, 200);
}

TEST(Tls, aClientThatDoesNotTrustTheTestCaIsRefused)
{
    // Built from the address alone, whereas the other tests take their client from the server
    // object.
    const HttpClient untrusting(sharedServer().baseUrl().toString().toStdString());
    const HttpResponse reply = untrusting.get("api/2/qss/download", {{"filepath", "/"}});
    EXPECT_FALSE(reply.transferred());
    // The connection fails before any HTTP exchange, so there is no status to report and it stays
    // 0.
    EXPECT_EQ(reply.status, 0);
}

// The hooks live in the server that all these tests share, so a rule set by one test acts on
// whatever calls come next, including those of another test.
class Hooks : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a fault without a limit or a maintenance mode left on
    // cannot reach the next test.
    void TearDown() override { EXPECT_TRUE(sharedServer().resetHooks()); }
    DevServerProcess& server = sharedServer();
    // Made while the fixture is constructed, before the test body sets a rule, so creating the
    // account is not affected by the hook under test.
    ApiSession session = ApiSession::newAccount(sharedServer());
};

TEST_F(Hooks, faultAnswersTheGivenCountThenTheRealReplyFollows)
{
    // One byte fits in a single chunk, so each upload is one upload_chunk call: the first two use
    // up the count of 2 and the third is really stored.
    ASSERT_TRUE(server.setFault("api/2/qss/upload_chunk", 500, QJsonObject {{"success", false}}, 2));
    EXPECT_EQ(session.upload("/f", "x").status, 500);
    EXPECT_EQ(session.upload("/f", "x").status, 500);
    EXPECT_EQ(session.upload("/f", "x").status, 200);
}

TEST_F(Hooks, faultWithAFilePathRefusesThatItemOnlyAndTheRequestListNamesTheItem)
{
    // With a count of -1 the rule is not used up by the first refusal. The last argument ties it
    // to one item, so /accepted passes through the same endpoint untouched.
    ASSERT_TRUE(server.setFault("api/2/qss/upload_chunk", 400, QJsonObject {{"success", false}}, -1, "/refused"));
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(session.upload("/refused", "x").status, 400);
    EXPECT_EQ(session.upload("/accepted", "y").status, 200);
    EXPECT_EQ(session.download("/accepted").body, "y");

    QStringList uploaded;
    // Refused calls are listed as well as accepted ones, in order of arrival. The filter drops
    // other endpoints, such as the download above.
    for (const QJsonValue& request : server.admin("requests", {}, false).json().value("requests").toArray()) {
        if (request.toObject().value("path").toString() == "/api/2/qss/upload_chunk")
            uploaded << request.toObject().value("filepath").toString();
    }
    // The comparison is exact, so the list must hold no uploads from an earlier test.
    EXPECT_EQ(uploaded, QStringList({"/refused", "/refused", "/accepted"}));
}

TEST_F(Hooks, skipLetsTheFirstMatchingCallsThroughBeforeTheRuleActs)
{
    // A skip of 2 lets two matching calls pass. No count is given, and the rule then acts once:
    // uploads one and two answer 200, the third 500, the fourth 200 again.
    ASSERT_EQ(server.admin("fault", {{"path", "api/2/qss/upload_chunk"}, {"status", 500}, {"skip", 2}}).status, 200);
    EXPECT_EQ(session.exists("/f").value("exists").toBool(), false) << "another path does not count";
    EXPECT_EQ(session.upload("/f", "x").status, 200);
    EXPECT_EQ(session.upload("/f", "x").status, 200);
    EXPECT_EQ(session.upload("/f", "x").status, 500);
    EXPECT_EQ(session.upload("/f", "x").status, 200);
}

// The hooks that acted on the listed requests, in order ("" for none).
QStringList hooksSeen(const DevServerProcess& server)
{
    QStringList hooks;
    // A request whose hook value is absent or not a string gives an empty string, so the result
    // keeps one entry per listed request.
    for (const QJsonValue& request : server.admin("requests", {}, false).json().value("requests").toArray())
        hooks << request.toObject().value("hook").toString();
    return hooks;
}

// Runs the held call on a second thread while this one watches the request list, then checks at
// three points that the upload took no effect until it was sent anew.
TEST_F(Hooks, hangHoldsACallUnansweredUntilResetAndNeverRunsIt)
{
    // Empties the request list, so a "hang" found in it below comes from this test's call.
    ASSERT_TRUE(server.resetHooks());
    ASSERT_TRUE(server.setHang("api/2/qss/upload_chunk"));
    // A separate session for the other thread, since this thread keeps using the fixture's session
    // while the call hangs. It is declared before the future, whose destructor waits for the
    // thread, so it outlives the lambda that refers to it.
    const ApiSession held(server.client(), session.userName(), session.password());
    // The async policy forces a real thread. A deferred call would not start before get(), and the
    // loop below would wait in vain until its deadline.
    auto reply = std::async(std::launch::async, [&held] { return held.upload("/held", "y"); });

    // Bounds the wait, so a call that never arrives fails the assertion after 30 seconds instead
    // of looping forever.
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!hooksSeen(server).contains("hang") && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(hooksSeen(server).contains("hang")) << "the call reached the server";
    // This query goes to another endpoint, which the hang rule does not match, so it is answered
    // while the upload is still held.
    EXPECT_FALSE(session.exists("/held").value("exists").toBool()) << "a held call has not run";

    // The reset is what releases the held call; without it, get() on the next line would keep
    // waiting.
    ASSERT_TRUE(server.resetHooks());
    EXPECT_FALSE(reply.get().transferred()) << "released without an answer";
    EXPECT_FALSE(session.exists("/held").value("exists").toBool()) << "nor does it run once released";
    EXPECT_EQ(session.upload("/held", "y").status, 200) << "the rule held one call";
}

TEST_F(Hooks, maintenanceAnswersEveryServicePath)
{
    ASSERT_TRUE(server.setMaintenance(true, 490));
    // A call that is valid in itself, as the last line of the test shows, so the 490 comes from
    // the mode alone.
    const HttpResponse reply = session.form("api/1/qss/updates", {{"cursor", "1"}});
    EXPECT_EQ(reply.status, 490);
    EXPECT_EQ(reply.json().value("status").toString(), "maintenance");
    // The third argument changes the body: the same status code now comes without the "status"
    // key, so a client cannot rely on that key. The md5 call also shows that the mode covers more
    // than one endpoint.
    ASSERT_TRUE(server.setMaintenance(true, 490, true));
    EXPECT_FALSE(session.form("api/1/qss/md5", {{"filepath", "/x"}}).json().contains("status"));
    ASSERT_TRUE(server.setMaintenance(false));
    EXPECT_EQ(session.form("api/1/qss/updates", {{"cursor", "1"}}).status, 200);
}

TEST_F(Hooks, dropCutsTheReplyBodyAndApplyRunsTheCallFirst)
{
    // The 1 MiB chunk size sends the 10000 bytes in one call; the default of 4 would need 2500.
    ASSERT_TRUE(session.upload("/big", std::string(10000, 'z'), {1 << 20, false, 1}).status == 200);
    // The reply breaks off after 100 of its 10000 body bytes, which the client sees as a failed
    // transfer. The rule is spent after one call, so the second download is complete.
    ASSERT_TRUE(server.setDrop("api/2/qss/download", 100));
    EXPECT_FALSE(session.download("/big").transferred());
    EXPECT_EQ(session.download("/big").body.size(), 10000u);

    // Zero body bytes, one call, and the call is run before its reply is cut. The client sees a
    // failure although the file is stored, which is the case a retry has to cope with.
    ASSERT_TRUE(server.setDrop("api/2/qss/upload_chunk", 0, 1, true));
    EXPECT_FALSE(session.upload("/applied", "y").transferred());
    EXPECT_EQ(session.download("/applied").body, "y");
}

TEST_F(Hooks, requestsAreListedWithoutValuesAndNotificationsAreKept)
{
    ASSERT_TRUE(server.resetHooks());
    // The file does not exist and the reply is ignored; only the entry this call leaves in the
    // list matters.
    session.download("/x");
    const QJsonArray requests = server.admin("requests", {}, false).json().value("requests").toArray();
    // Exactly one entry also means that the reset and the listing call itself are not listed.
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = requests.first().toObject();
    EXPECT_EQ(request.value("path").toString(), "/api/2/qss/download");
    EXPECT_TRUE(request.value("query_keys").toArray().contains("password"));
    // Searches the whole serialised entry, so the password may not turn up under any key. The key
    // name checked above proves that the password was part of the query.
    EXPECT_EQ(QJsonDocument(request).toJson().indexOf(QByteArray::fromStdString(session.password())), -1);

    ASSERT_EQ(session.json("api/2/notifications", {{"paths", QJsonArray {"/gone/a", "/gone/b"}}}).status, 200);
    ASSERT_EQ(session.json("api/2/notifications_online", {{"paths", QJsonArray {"/gone/a"}}}).status, 200);
    // One entry is kept per path, not per call: two paths in the first call and one in the second
    // make 3. Entries of other accounts are passed over by user name.
    int mine = 0;
    for (const QJsonValue& value : server.admin("notifications", {}, false).json().value("notifications").toArray()) {
        if (value.toObject().value("username").toString().toStdString() == session.userName())
            ++mine;
    }
    EXPECT_EQ(mine, 3);
}

TEST_F(Hooks, delayHoldsTheReply)
{
    ASSERT_TRUE(server.setDelay("*", 300));
    QElapsedTimer timer;
    timer.start();
    session.exists("/x");
    // Only a lower bound is checked, because a loaded machine may take any amount longer.
    EXPECT_GE(timer.elapsed(), 300);
}

} // namespace
} // namespace devserver::testing
