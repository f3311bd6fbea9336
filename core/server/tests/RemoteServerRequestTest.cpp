// What the remote server puts on the wire for each call, and how it reads the replies: set-up,
// parameter completion, the envelope check, parameter placement, uploads and the existence check.
#include "core/net/tests/LogCapture.h"
#include "core/server/tests/DownloadRecorder.h"
#include "core/server/tests/ScriptedServer.h"

#include <QDateTime>

#include <functional>

namespace {

// A quarter of a second has an exact binary form, so the date becomes 1700000000.25 as a double
// without rounding noise. The fraction also shows which calls keep it and which cut it off.
const QDateTime kDate = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250);

// Form and JSON are read from the request body, Query from the URL.
enum class Placement { Form, JSON, Query };

// One row of the wire table: a call and the request that it must produce. The call's own result is
// dropped, and "expected" may name just some of the parameters, so a key that must stay out has to
// be listed in "absent".
struct WireCase {
    const char* name;
    std::function<void(QSSRemoteServer&)> call;
    QString method;
    QString path;
    Placement placement;
    QVariantMap expected;         // own parameters and their values
    QStringList absent = {};      // keys that must not be sent
};

// The request is decoded by the placement that the case claims, not by what its headers say. A
// call that put its parameters elsewhere therefore fails the value checks.
QVariantMap sent(const QVURLRequest& request, Placement placement)
{
    switch (placement) {
    case Placement::Form:
        return ScriptedServerTest::formOf(request);
    case Placement::JSON:
        return ScriptedServerTest::jsonOf(request);
    case Placement::Query:
        return ScriptedServerTest::queryOf(request);
    }
    // No enumerator reaches this line; it gives the function a value on the path after the switch.
    return {};
}

// JSON keeps types, so there the boolean true and the text "true" differ. Comparing as JSON values
// still lets an integer match an equal double. Forms and queries carry text alone, so for them
// both sides are compared as strings.
bool sameValue(const QVariant& actual, const QVariant& expected, Placement placement)
{
    if (placement == Placement::JSON)
        return QJsonValue::fromVariant(actual) == QJsonValue::fromVariant(expected);
    return actual.toString() == expected.toString();
}

// The table is built on the first call and shared afterwards. A new server call can be covered by
// adding a row, as long as it sends exactly one request and can cope with a success reply that has
// no further fields.
const QList<WireCase>& wireCases()
{
    // Similar calls differ in their wire values, and these differences are pinned. mkdir sends
    // "true" and "false", while createDirectoryAtPath sends "1" and "0". A date goes out as
    // 1700000000.250000 from setAttributesOfItemAtPath but as 1700000000.25 from its error form.
    // The link call cuts to whole seconds: 250 ms plus 700 ms is .95, yet it sends 1700000000.
    // Without a date the creating calls leave "mtime" out, while setAttributesOfItemAtPath sends
    // 0.000000. "more_paths" and "versions_paths" are sent even when empty.
    static const QList<WireCase> cases {
        {"trash", [](QSSRemoteServer& s) { QString out; s.trashFile("/a", &out); }, "POST", "/api/1/qss/delete",
         Placement::Form, {{"filepath", "/a"}, {"trash", "1"}}},
        {"restore", [](QSSRemoteServer& s) { QString out; s.restoreFile("/Trash/a", &out); }, "POST",
         "/api/1/qss/restore", Placement::Form, {{"filepath", "/Trash/a"}}},
        {"delete by type without versions",
         [](QSSRemoteServer& s) { s.deleteFileWithDeleteType("/a", "versions", {}, nullptr); }, "POST",
         "/api/1/qss/delete", Placement::JSON,
         {{"filepath", "/a"}, {"delete_type", "versions"}, {"versions_paths", QVariantList()}}},
        {"delete by type with versions",
         [](QSSRemoteServer& s) { s.deleteFileWithDeleteType("/a", "versions", {"/a#1", "/a#2"}, nullptr); },
         "POST", "/api/1/qss/delete", Placement::JSON,
         {{"delete_type", "versions"}, {"versions_paths", QVariantList {"/a#1", "/a#2"}}}},
        {"delete contents", [](QSSRemoteServer& s) { s.deleteFile("/dir/*"); }, "POST", "/api/1/qss/delete",
         Placement::Form, {{"filepath", "/dir/*"}}, {"trash", "delete_type"}},
        {"mkdir with parents", [](QSSRemoteServer& s) { s.mkdir("/a/b", true); }, "POST", "/api/1/qss/mkdir",
         Placement::Form, {{"dirpath", "/a/b"}, {"with_parents", "true"}}},
        {"mkdir without parents", [](QSSRemoteServer& s) { s.mkdir("/a", false); }, "POST", "/api/1/qss/mkdir",
         Placement::Form, {{"dirpath", "/a"}, {"with_parents", "false"}}},
        {"create directory with date",
         [](QSSRemoteServer& s) { s.createDirectoryAtPath("/a", true, {{NSFileModificationDate, kDate}}, nullptr); },
         "POST", "/api/1/qss/mkdir", Placement::Form, {{"dirpath", "/a"}, {"with_parents", "1"}, {"mtime", "1700000000.25"}}},
        {"create directory without date", [](QSSRemoteServer& s) { s.createDirectoryAtPath("/a", false, {}, nullptr); },
         "POST", "/api/1/qss/mkdir", Placement::Form, {{"with_parents", "0"}}, {"mtime"}},
        {"create one directory of a list",
         [](QSSRemoteServer& s) { s.createDirectoriesAtPaths({"/a"}, true, {{NSFileModificationDate, kDate}}, nullptr); },
         "POST", "/api/1/qss/mkdir", Placement::JSON,
         {{"dirpath", "/a"}, {"more_paths", QVariantList()}, {"with_parents", true}, {"mtime", 1700000000.25}}},
        {"create three directories", [](QSSRemoteServer& s) { s.createDirectoriesAtPaths({"/a", "/b", "/c"}, false, {}, nullptr); },
         "POST", "/api/1/qss/mkdir", Placement::JSON,
         {{"dirpath", "/a"}, {"more_paths", QVariantList {"/b", "/c"}}, {"with_parents", false}}, {"mtime"}},
        {"set attributes", [](QSSRemoteServer& s) { s.setAttributesOfItemAtPath({{QSSMtime, kDate}}, "/a"); },
         "POST", "/api/1/qss/set_item_attributes", Placement::Form, {{"filepath", "/a"}, {"mtime", "1700000000.250000"}}},
        {"set attributes without a date", [](QSSRemoteServer& s) { s.setAttributesOfItemAtPath({}, "/a"); },
         "POST", "/api/1/qss/set_item_attributes", Placement::Form, {{"mtime", "0.000000"}}},
        {"set attributes, error form",
         [](QSSRemoteServer& s) { s.setAttributesOfItemAtPathError({{NSFileModificationDate, kDate}}, "/a", nullptr); },
         "POST", "/api/1/qss/set_item_attributes", Placement::Form, {{"filepath", "/a"}, {"mtime", "1700000000.25"}}},
        {"rename", [](QSSRemoteServer& s) { s.moveItemAtPath("/a b", "/c&d"); }, "POST", "/api/1/qss/rename",
         Placement::Form, {{"source", "/a b"}, {"destination", "/c&d"}}},
        {"md5", [](QSSRemoteServer& s) { s.md5WithFileAtPath("/a"); }, "POST", "/api/1/qss/md5", Placement::Form,
         {{"filepath", "/a"}}},
        {"sha1", [](QSSRemoteServer& s) { s.sha1WithFileAtPath("/a"); }, "POST", "/api/1/qss/sha1", Placement::Form,
         {{"filepath", "/a"}}},
        {"link with a date",
         [](QSSRemoteServer& s) { s.createSymbolicLinkAtPath("/l", "../t", {{NSFileModificationDate, kDate.addMSecs(700)}}); },
         "POST", "/api/1/qss/symlink", Placement::Form, {{"source", "/l"}, {"link_destination", "../t"}, {"mtime", "1700000000"}}},
        {"link without a date", [](QSSRemoteServer& s) { s.createSymbolicLinkAtPath("/l", "t", {}); }, "POST",
         "/api/1/qss/symlink", Placement::Form, {{"link_destination", "t"}}, {"mtime"}},
        {"read link", [](QSSRemoteServer& s) { s.destinationOfSymbolicLinkAtPath("/l"); }, "GET", "/api/1/qss/symlink",
         Placement::Query, {{"filepath", "/l"}}},
        {"unmark", [](QSSRemoteServer& s) { s.unmarkFromDelete("/a", "/elsewhere", nullptr); }, "POST",
         "/api/2/qss/unmark_as_deleted_in_backup", Placement::Form, {{"filepath", "/a"}}},
        {"mark", [](QSSRemoteServer& s) { s.markAsDeleted("/a", nullptr); }, "POST",
         "/api/2/qss/mark_as_deleted_in_backup", Placement::JSON, {{"filepath", "/a"}}},
        {"chunk download", [](QSSRemoteServer& s) { s.downloadChunkForFile("/a", 10, 20, nullptr); }, "GET",
         "/api/2/qss/download_chunk", Placement::Query, {{"filepath", "/a"}, {"offset", "10"}, {"length", "20"}}},
        {"job status", [](QSSRemoteServer& s) { QVariant result; s.getJobStatus("snapshot_qdisk", &result); }, "POST",
         "/api/2/qss/job_status", Placement::Form, {{"job_name", "snapshot_qdisk"}}},
    };
    return cases;
}

using RemoteServerSetUpTest = ScriptedServerTest;

TEST_F(RemoteServerSetUpTest, APIURLConfiguresTheManager)
{
    // An empty port means that the URL named none; the manager must then report none, not the
    // default port of the scheme.
    struct Case {
        QUrl url;
        bool ssl;
        std::optional<int> port;
    };
    for (const Case& c : {Case {QUrl("https://a.example.test:8443/"), true, 8443},
                          Case {QUrl("http://b.example.test/"), false, std::nullopt},
                          Case {QUrl("HTTPS://c.example.test/"), true, std::nullopt}}) {
        server->setAPIURL(c.url);
        // The manager is fetched again after each change of URL, so the test does not depend on
        // whether setAPIURL keeps the same object.
        QVQuarnAPIRequestManager& manager = server->networkRequestManager();
        EXPECT_EQ(manager.useSSL(), c.ssl) << qPrintable(c.url.toString());
        EXPECT_EQ(manager.port(), c.port) << qPrintable(c.url.toString());
        EXPECT_EQ(manager.host(), c.url.host());
        EXPECT_EQ(manager.requestTimeout(), QSSRemoteServer::kRequestTimeout);
    }
}

TEST_F(RemoteServerSetUpTest, AnEqualURLChangesNothing)
{
    // A newly set URL brings the timeout back to kRequestTimeout, as the test above shows. The odd
    // value 5 surviving therefore proves that an equal URL is left without any reconfiguration.
    server->networkRequestManager().setRequestTimeout(5);
    server->setAPIURL(kAPIURL);
    EXPECT_EQ(server->networkRequestManager().requestTimeout(), 5);
}

TEST_F(RemoteServerSetUpTest, CopyKeepsCredentialsAndDelegatesButNotUploadSettings)
{
    auto downloads = std::make_shared<DownloadRecorder>();
    server->setAuthToken("token");
    server->setUsername(kUser);
    server->setSecret(TestParametersDelegate::kSecret);
    server->setService("qdisk");
    // Gzip, resumable, the upload timeout and the debug log are all given values that differ from
    // the unset state, so the checks on the copy can tell "not copied" from "copied".
    server->setGzip(true);
    server->setResumable(true);
    server->setUploadTimeout(90);
    server->setDebugLog(true);
    server->setAsynchronousOperationDelegate(downloads);

    // clone() returns a pointer to a more general type, so the cast is needed to reach the members
    // of the remote server. The assertion stops the test before a null pointer is used.
    const auto copy = std::dynamic_pointer_cast<QSSRemoteServer>(server->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->APIURL(), kAPIURL);
    EXPECT_EQ(copy->authToken(), "token");
    EXPECT_EQ(copy->username(), kUser);
    EXPECT_EQ(copy->secret(), TestParametersDelegate::kSecret);
    EXPECT_EQ(copy->service(), "qdisk");
    // Both delegates are compared as pointers: the copy shares the same objects and does not
    // duplicate them.
    EXPECT_EQ(copy->delegate(), parameters);
    EXPECT_EQ(copy->asynchronousOperationDelegate(), downloads);
    // These settings must be unset, which is not the same as false: an empty optional means that
    // no choice was made on the copy.
    EXPECT_FALSE(copy->gzip().has_value());
    EXPECT_FALSE(copy->resumable().has_value());
    EXPECT_FALSE(copy->uploadTimeout().has_value());
    EXPECT_FALSE(copy->debugLog());
    // The copy has a manager of its own, so the host it is set up with has to be checked
    // separately.
    EXPECT_NE(&copy->networkRequestManager(), &server->networkRequestManager());
    EXPECT_EQ(copy->networkRequestManager().host(), "api.example.test");

    // The copy's requests reach the same transport and report to the copy.
    transport->enqueue(success({{"exists", true}}));
    EXPECT_TRUE(copy->fileExistsAtPath("/a"));
}

TEST_F(RemoteServerSetUpTest, ParameterListEndsAtTheFirstMissingValue)
{
    // The list is read as value and key, in order, and an invalid value ends it. "b" is dropped
    // for lack of a value, and "c" goes with it although its own value is there. The credentials
    // are added all the same.
    const QVariantMap completed = server->parametersWithObjectsAndKeys(
        QSSParameterList {{"one", "a"}, {QVariant(), "b"}, {"three", "c"}});
    EXPECT_EQ(completed.value("a"), "one");
    EXPECT_FALSE(completed.contains("b"));
    EXPECT_FALSE(completed.contains("c"));
    EXPECT_EQ(completed.value("username"), kUser);
}

TEST_F(RemoteServerSetUpTest, OwnParametersPreferTheToken)
{
    // Without a delegate the server completes the parameters from its own fields, which is the
    // path that this test is about.
    server->setDelegate(nullptr);
    server->setUsername(kUser);
    server->setPassword(kPassword);
    server->setSecret(TestParametersDelegate::kSecret);
    server->setUuid(TestParametersDelegate::kUuid);

    QVariantMap own = server->parametersWithObjectsAndKeys(QSSParameterList {{"/a", "filepath"}});
    EXPECT_EQ(own.value("password"), kPassword);
    // A service that was never set is left out, not sent as empty text.
    EXPECT_FALSE(own.contains("service"));

    // The user name and password set above are still there. Their absence below thus comes from
    // the token taking precedence, not from missing values.
    server->setAuthToken("token");
    server->setService("qdisk");
    own = server->parametersWithObjectsAndKeys(QSSParameterList {{"/a", "filepath"}});
    EXPECT_EQ(own.value("auth_token"), "token");
    EXPECT_FALSE(own.contains("username"));
    EXPECT_FALSE(own.contains("password"));
    EXPECT_EQ(own.value("service"), "qdisk");
    EXPECT_EQ(own.value("filepath"), "/a");
}

// checkEnvelope is static and needs neither server nor transport, so this test does without the
// fixture.
TEST(RemoteServerEnvelopeTest, AcceptsOnlySuccessfulBodies)
{
    // "logsServerError" separates two kinds of refusal. A missing reply or a "success" other than
    // the boolean true logs the general message; a faulty body under a true "success" is refused
    // without it. The text "true" does not count as true.
    struct Case {
        const char* name;
        QVariant reply;
        bool accepted;
        bool logsServerError;
    };
    const QVariantMap good {{"status", "success"}, {"x", 1}};
    const QList<Case> cases {
        {"success", QVariantMap {{"success", true}, {"body", good}}, true, false},
        {"no reply", QVariant(), false, true},
        {"success false", QVariantMap {{"success", false}, {"body", good}}, false, true},
        {"success as text", QVariantMap {{"success", "true"}, {"body", good}}, false, true},
        {"body not an object", QVariantMap {{"success", true}, {"body", "text"}}, false, false},
        {"status not success", QVariantMap {{"success", true}, {"body", QVariantMap {{"status", "failed"}}}}, false, false},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a message logged by one case from satisfying or
        // spoiling the next.
        LogCapture log;
        const std::optional<QVariantMap> body = QSSRemoteServer::checkEnvelope(c.reply);
        EXPECT_EQ(body.has_value(), c.accepted) << c.name;
        if (body) {
            EXPECT_EQ(body->value("x"), 1) << c.name;
        }
        EXPECT_EQ(log.contains("An error occurred while trying to get data from server."), c.logsServerError) << c.name;
    }
}

// ---- Placement and values ----------------------------------------------------------------------

using RemoteServerWireTest = ScriptedServerTest;

TEST_F(RemoteServerWireTest, EachCallSendsItsParametersWhereTheServiceReadsThem)
{
    for (const WireCase& c : wireCases()) {
        SCOPED_TRACE(c.name);
        // One plain success is queued for each call. What the call makes of the reply does not
        // matter here, since the checks look at the request alone.
        transport->enqueue(success());
        const int before = transport->requestCount();
        c.call(*server);
        // The exact count catches both a call that sends nothing and one that sends twice. It has
        // to be fatal, because otherwise the checks below would examine the request of the
        // previous case.
        ASSERT_EQ(transport->requestCount(), before + 1);
        const QVURLRequest request = lastRequest();
        EXPECT_EQ(QString::fromLatin1(request.method), c.method);
        EXPECT_EQ(request.url.path(), c.path);
        EXPECT_EQ(request.url.host(), "api.example.test");
        const QVariantMap params = sent(request, c.placement);
        // A missing key yields an invalid value, which reads as empty text in a form or query and
        // so fails against the values expected there.
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_TRUE(sameValue(params.value(it.key()), it.value(), c.placement))
                << qPrintable(it.key()) << " = " << qPrintable(params.value(it.key()).toString());
        for (const QString& key : c.absent)
            EXPECT_FALSE(params.contains(key)) << qPrintable(key);
        // Credentials travel with the parameters, and only there.
        EXPECT_EQ(params.value("username"), kUser);
        EXPECT_EQ(params.value("password"), kPassword);
        EXPECT_EQ(params.value("secret"), TestParametersDelegate::kSecret);
        EXPECT_EQ(params.value("uuid"), TestParametersDelegate::kUuid);
        EXPECT_EQ(params.value("service"), "qdisk");
        // For the calls with a body the URL must have no query at all, so no credential can appear
        // in it. The GET calls carry everything in the query and must have an empty body.
        if (c.placement != Placement::Query)
            EXPECT_FALSE(request.url.hasQuery());
        else
            EXPECT_TRUE(request.body.isEmpty());
    }
}

TEST_F(RemoteServerWireTest, AnEmptyListOfDirectoriesSendsNothing)
{
    // No reply is queued, because none is needed: with nothing to create the call succeeds without
    // a request.
    EXPECT_TRUE(server->createDirectoriesAtPaths({}, true, {}, nullptr));
    EXPECT_EQ(transport->requestCount(), 0);
}

TEST_F(RemoteServerWireTest, FailedRepliesGiveEmptyResultsAndLeaveOutParametersAlone)
{
    // A responder answers however many requests come, so each call below meets the same 404.
    transport->setResponder([](const QVURLRequest&, int) { return failure(404, "No such item"); });
    // Both out parameters start with recognisable content. The path passes through two failed
    // calls and the map through two others, and neither may be cleared or overwritten.
    QString path = "untouched";
    QVariantMap info {{"kept", 1}};
    EXPECT_FALSE(server->trashFile("/a", &path));
    EXPECT_FALSE(server->restoreFile("/a", &path));
    EXPECT_EQ(path, "untouched");
    EXPECT_FALSE(server->fileExistsAtPathAdditionalInfo("/a", &info));
    EXPECT_FALSE(server->markAsDeleted("/a", &info));
    EXPECT_EQ(info, (QVariantMap {{"kept", 1}}));
    EXPECT_TRUE(server->md5WithFileAtPath("/a").isEmpty());
    EXPECT_TRUE(server->destinationOfSymbolicLinkAtPath("/a").isEmpty());
    EXPECT_TRUE(server->downloadChunkForFile("/a", 0, 10, nullptr).isEmpty());
}

TEST_F(RemoteServerWireTest, ARefusedReplyIsLoggedWithItsReason)
{
    // The reason always names the HTTP status and then the part of the reply that failed. With
    // "success" false it also carries the server's own message, and for a reply that is no JSON it
    // gives the media type and the size, 6 bytes for "<html>".
    struct Case {
        const char* name;
        QVScriptedReply reply;
        QString reason;
    };
    const Case cases[] = {
        {"no body", QVScriptedReply::json(200, QVariantMap {{"success", true}}), R"(status 200, "body" is missing)"},
        {"no status", QVScriptedReply::json(200, QVariantMap {{"success", true}, {"body", QVariantMap {}}}),
         R"(status 200, "body" has no "status")"},
        {"busy", QVScriptedReply::json(200, QVariantMap {{"success", true}, {"body", QVariantMap {{"status", "busy"}}}}),
         R"(status 200, "status" is "busy")"},
        {"refused", failure(404, "No such item"), R"(status 404, "success" is false: No such item)"},
        {"not JSON", QVScriptedReply::text(200, "<html>", "text/html"),
         "status 200, the reply is no JSON object (text/html, 6 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        transport->enqueue(c.reply);
        // The out parameter may be null when the caller does not want the resulting path.
        EXPECT_FALSE(server->trashFile("/a", nullptr));
        EXPECT_TRUE(log.contains("Unexpected API response. Reply refused: " + c.reason));
    }
}

TEST_F(RemoteServerWireTest, VersionInformationIsCopiedOnlyWhenTimestampAndSizeCome)
{
    // Timestamp and size are required together, while the path is optional. Without a size even
    // the timestamp and path that did arrive are dropped. The "old" entry shows that the values
    // are merged into the caller's map and do not replace it.
    struct Case {
        const char* name;
        QVariantMap body;
        QVariantMap expected;
    };
    const QList<Case> cases {
        {"full", {{"version_timestamp", 17}, {"version_path", "/a#3"}, {"version_size", 5}},
         {{"old", 1}, {"version_timestamp", 17}, {"version_path", "/a#3"}, {"version_size", 5}}},
        {"without a path", {{"version_timestamp", 17}, {"version_size", 5}},
         {{"old", 1}, {"version_timestamp", 17}, {"version_size", 5}}},
        {"without a size", {{"version_timestamp", 17}, {"version_path", "/a#3"}}, {{"old", 1}}},
        {"no version", {}, {{"old", 1}}},
    };
    for (const Case& c : cases) {
        // Four calls share this rule, so each body is run through all of them, with a fresh map
        // every time.
        for (int call = 0; call < 4; ++call) {
            transport->enqueue(success(c.body));
            QVariantMap info {{"old", 1}};
            bool accepted = false;
            switch (call) {
            case 0: accepted = server->deleteFileWithDeleteType("/a", "last", {}, &info); break;
            case 1: accepted = server->markAsDeleted("/a", &info); break;
            case 2: accepted = server->unmarkFromDelete("/a", "/a", &info); break;
            // The reply has no "written" field, so an accepted upload answers 0 here, whereas a
            // refused one answers -1.
            default: accepted = server->uploadChunk("x", {{QSSFilePath, "/a"}, {QSSOffset, 0}, {QSSEOF, true}}, &info) == 0;
            }
            // Missing version data is no failure: the call is accepted in every case, and only the
            // map shows the difference.
            EXPECT_TRUE(accepted) << c.name << " call " << call;
            EXPECT_EQ(info, c.expected) << c.name << " call " << call;
        }
    }
}

// ---- Uploads -----------------------------------------------------------------------------------

TEST_F(RemoteServerWireTest, UploadParameters)
{
    // An empty optional stands for a setting that was never made. The expected values are text
    // because they are read back from the query.
    struct Case {
        const char* name;
        QVariantMap fileInfo;
        std::optional<bool> resumable;
        std::optional<bool> gzip;
        QVariantMap expected;
        QStringList absent;
    };
    // Unset options are still sent, as "false". "abort" appears only when the file information has
    // the key, but then even with the value false. The offset 5000000000 is above the 32-bit limit
    // of 4294967295, so it would come out wrong if it were narrowed on the way. The time keeps six
    // decimals.
    const QList<Case> cases {
        {"abort message", {{QSSFilePath, "/f"}, {QSSOffset, 0}, {QSSAbort, true}}, {}, {},
         {{"filepath", "/f"}, {"offset", "0"}, {"eof", "false"}, {"abort", "true"}, {"data_type", "raw/plain"},
          {"resumable", "false"}, {"gzipped", "false"}},
         {"mtime"}},
        {"last chunk with a time", {{QSSFilePath, "/f"}, {QSSOffset, quint64(5'000'000'000)}, {QSSEOF, true}, {QSSMtime, kDate}},
         true, true,
         {{"offset", "5000000000"}, {"eof", "true"}, {"mtime", "1700000000.250000"}, {"resumable", "true"}, {"gzipped", "true"}},
         {"abort"}},
        {"abort false", {{QSSFilePath, "/f"}, {QSSOffset, 7}, {QSSAbort, false}}, false, false,
         {{"abort", "false"}, {"resumable", "false"}, {"gzipped", "false"}}, {}},
    };
    for (const Case& c : cases) {
        // The server lives through all cases, so both settings are assigned each time, also when
        // the case wants them unset. Otherwise the values of the previous case would carry over.
        server->setResumable(c.resumable);
        server->setGzip(c.gzip);
        transport->enqueue(success({{"written", 0}}));
        server->uploadChunk({}, c.fileInfo, nullptr);
        const QVURLRequest request = lastRequest();
        EXPECT_EQ(request.url.path(), "/api/2/qss/upload_chunk") << c.name;
        // The header is compared exactly, including the space before the semicolon.
        EXPECT_EQ(request.header("Content-Type"), "application/octet-stream ; charset=UTF-8") << c.name;
        const QVariantMap query = queryOf(request);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(query.value(it.key()).toString(), it.value().toString()) << c.name << " " << qPrintable(it.key());
        for (const QString& key : c.absent)
            EXPECT_FALSE(query.contains(key)) << c.name << " " << qPrintable(key);
        EXPECT_EQ(query.value("password"), kPassword) << c.name;
    }
}

TEST_F(RemoteServerWireTest, UploadSendsTheChunkAndAnswersWritten)
{
    server->setUploadTimeout(90);
    transport->enqueue(success({{"written", 3}}));
    // The result is the "written" count from the reply, not the length of the chunk that was
    // passed in.
    EXPECT_EQ(server->uploadChunk("abc", {{QSSFilePath, "/f"}, {QSSOffset, 0}}, nullptr), 3);
    EXPECT_EQ(lastRequest().body, "abc");
    EXPECT_EQ(lastRequest().timeoutInterval, 90);

    transport->enqueue(QVScriptedReply::json(200, QVariantMap {{"success", true}, {"body", QVariantMap {{"status", "busy"}}}}));
    // A refused reply gives -1, which a caller can tell from 0, a valid count of written bytes.
    EXPECT_EQ(server->uploadChunk("abc", {{QSSFilePath, "/f"}, {QSSOffset, 0}}, nullptr), -1);
}

TEST_F(RemoteServerWireTest, AnUnsetUploadTimeoutUsesTheManagersTimeout)
{
    transport->enqueue(success({{"written", 1}}));
    server->uploadChunk("a", {{QSSFilePath, "/f"}, {QSSOffset, 0}}, nullptr);
    // With no upload timeout set, the request takes the one that the manager was configured with,
    // not zero.
    EXPECT_EQ(lastRequest().timeoutInterval, int(QSSRemoteServer::kRequestTimeout));
}

TEST_F(RemoteServerWireTest, GzippedChunksUseTheOlderFormWithoutRetries)
{
    // The server-wide setting is switched off on purpose: uploadGZippedChunk must mark its data as
    // gzipped regardless.
    server->setGzip(false);
    // Here "resumable" comes from the file information, as the server's own option is left unset.
    const QVariantMap fileInfo {{QSSFilePath, "/f"}, {QSSOffset, 0}, {QSSResumable, true}};
    transport->enqueue(QVScriptedReply::json(200, QVariantMap {{"success", true},
                                                               {"body", QVariantMap {{"status", "success"}, {"written", 4}}}}));
    EXPECT_EQ(server->uploadGZippedChunk("gzip", fileInfo), 4);
    const QVariantMap query = queryOf(lastRequest());
    EXPECT_EQ(query.value("gzipped"), "true");
    EXPECT_EQ(query.value("resumable"), "true");
    EXPECT_FALSE(fileInfo.contains(kQSSGzippedKey));

    // A server error is not repeated by this form; a non-JSON media type is still read as JSON.
    transport->enqueue(failure(500, "Internal error"));
    EXPECT_EQ(server->uploadChunk_2("x", fileInfo), -1);
    transport->enqueue(QVScriptedReply::text(200, R"({"success":true,"body":{"status":"success","written":1}})"));
    EXPECT_EQ(server->uploadChunk_2("x", fileInfo), 1);
    // Three calls made three requests in total, so the 500 was met with a single attempt.
    EXPECT_EQ(transport->requestCount(), 3);
}

// ---- Existence and checksums -------------------------------------------------------------------

TEST_F(RemoteServerWireTest, ExistenceInformationTellsFoldersLinksAndFilesApart)
{
    struct Case {
        const char* name;
        QVariantMap body;
        QString type;
        bool hasLinkKeys;
    };
    // A folder stays a folder even when the reply also calls it a link, so the directory flag is
    // looked at first. The link keys depend on the reply having them, not on the resulting type,
    // which is why the folder case has them and the plain file does not.
    const QList<Case> cases {
        {"folder, even when called a link", {{"exists", true}, {"directory", true}, {"symlink", true}, {"mtime", 10.5}, {"size", 0}},
         NSFileTypeDirectory, true},
        {"link", {{"exists", true}, {"directory", false}, {"symlink", true}, {"symlink_destination", "../t"}, {"mtime", 3}, {"size", 4}},
         NSFileTypeSymbolicLink, true},
        {"file", {{"exists", true}, {"directory", false}, {"mtime", 1700000000.25}, {"size", 123}}, NSFileTypeRegular, false},
    };
    for (const Case& c : cases) {
        transport->enqueue(success(c.body));
        QVariantMap info;
        EXPECT_TRUE(server->fileExistsAtPathAdditionalInfo("/x", &info)) << c.name;
        EXPECT_EQ(info.value(NSFileType).toString(), c.type) << c.name;
        EXPECT_EQ(info.value(QSSIsDirectory).toBool(), c.body.value("directory").toBool()) << c.name;
        EXPECT_EQ(info.value(QSSMtime).toDouble(), c.body.value("mtime").toDouble()) << c.name;
        EXPECT_EQ(info.value(QSSSize).toULongLong(), c.body.value("size").toULongLong()) << c.name;
        // The size is stored under two keys for different readers, and both must agree.
        EXPECT_EQ(info.value(NSFileSize), info.value(QSSSize)) << c.name;
        // The reply gives seconds with a fraction and the date keeps milliseconds: 10.5 becomes
        // 10500 and 1700000000.25 becomes 1700000000250.
        EXPECT_EQ(info.value(NSFileModificationDate).toDateTime().toMSecsSinceEpoch(),
                  qint64(c.body.value("mtime").toDouble() * 1000)) << c.name;
        EXPECT_EQ(info.contains(QSSIsSymlink), c.hasLinkKeys) << c.name;
        // Where the reply names no destination both sides are invalid values and compare equal, so
        // this line also covers the cases without one.
        EXPECT_EQ(info.value(QSSSymlinkDestination), c.body.value("symlink_destination")) << c.name;
    }
    // "Does not exist" arrives as a successful reply whose "exists" is false, which is a different
    // path from a refused reply.
    transport->enqueue(success({{"exists", false}}));
    EXPECT_FALSE(server->fileExistsAtPath("/missing"));
}

TEST_F(RemoteServerWireTest, TheExistenceCheckAloneGoesToTheMainHost)
{
    server->setMainAPIHost("main.example.test");
    // Answering by path lets one responder serve both the existence check and the upload that
    // follows it.
    transport->setResponder([](const QVURLRequest& request, int) {
        return request.url.path() == "/api/1/qss/file_exists" ? success({{"exists", true}}) : success({{"written", 1}});
    });
    EXPECT_TRUE(server->fileExistsAtPath("/a"));
    const QVURLRequest check = lastRequest();
    EXPECT_EQ(check.url.host(), "main.example.test");
    // Only the host is exchanged; the port still comes from the API URL.
    EXPECT_EQ(check.url.port(), 8443);
    EXPECT_EQ(check.timeoutInterval, 33);
    // The check must not leave the manager pointing at the main host, or the upload below would go
    // there too.
    EXPECT_EQ(server->networkRequestManager().host(), "api.example.test");

    server->uploadChunk("a", {{QSSFilePath, "/f"}, {QSSOffset, 0}}, nullptr);
    EXPECT_EQ(lastRequest().url.host(), "api.example.test");
}

TEST_F(RemoteServerWireTest, AMissingFileHasNoSHA1)
{
    LogCapture log;
    // A missing file is reported as a 500 whose message names the path. The call must recognise
    // this as an ordinary answer, so it logs that the file is to be uploaded and not an unexpected
    // reply. The space in the name makes sure that the whole path is matched.
    transport->enqueue(failure(500, "File /docs/a b.txt not found"));
    EXPECT_TRUE(server->sha1WithFileAtPath("/docs/a b.txt").isEmpty());
    EXPECT_TRUE(log.contains("File not in Cloud, Uploading it next /docs/a b.txt"));
    EXPECT_FALSE(log.contains("Unexpected API response."));

    transport->enqueue(success({{"checksum", "0a4d55a8d778e5022fab701977c5d840bbc486d0"}}));
    EXPECT_EQ(server->sha1WithFileAtPath("/docs/a b.txt"), "0a4d55a8d778e5022fab701977c5d840bbc486d0");
}

TEST_F(RemoteServerWireTest, ChunkDownloadsReadTheEnvelopeOrTheRawBytes)
{
    bool eof = false;
    // Within the envelope the content is Base64, so the call has to decode it before returning,
    // and the end flag comes from the same body.
    transport->enqueue(success({{"data", QString::fromLatin1(QByteArray("hello").toBase64())}, {"eof", true}}));
    EXPECT_EQ(server->downloadChunkForFile("/a", 0, 5, &eof), "hello");
    EXPECT_TRUE(eof);

    // The flag is still true from the first download and is reset, so that the check below says
    // something about the raw reply, which has no field for it.
    eof = false;
    transport->enqueue(QVScriptedReply::text(200, "raw bytes", "application/octet-stream"));
    EXPECT_EQ(server->downloadChunkForFile("/a", 0, 9, &eof), "raw bytes");
    EXPECT_FALSE(eof);

    // An error page is never content.
    transport->enqueue(QVScriptedReply::text(404, "<html>not found</html>", "text/html"));
    // The status decides here: the body is not JSON in this case either, yet with 404 it must not
    // be handed back as raw bytes.
    EXPECT_TRUE(server->downloadChunkForFile("/a", 0, 9, &eof).isEmpty());
}

} // namespace
