// The request layer against the local stand-in service over HTTPS with its
// test CA: what reaches the server, time-outs, the retry policy driven by the
// server's fault hooks, TLS refusal and cancellation. Retry pauses run on a
// manual clock, so no test sits out the service's minute-long pauses.
#include "core/net/QVCurlTransport.h"
#include "core/testsupport/QVManualClock.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/net/QVURLError.h"
#include "core/net/tests/LogCapture.h"
#include "core/net/tests/NotificationLog.h"
#include "core/net/tests/QtPrinters.h"
#include "core/net/tests/RecordingDelegate.h"
#include "core/util/DictionaryAdditions.h"
#include "devserver/testsupport/SuiteServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using devserver::testing::SuiteServer;

// Service paths as the manager takes them, without the leading slash that the server's record of
// requests shows.
const QString kFileExists = QStringLiteral("api/1/qss/file_exists");
const QString kUploadChunk = QStringLiteral("api/2/qss/upload_chunk");
const QString kDownload = QStringLiteral("api/2/qss/download");
const QString kMkdir = QStringLiteral("api/1/qss/mkdir");

// One server serves the whole suite, while manager, clock and delegate are made anew for each
// test. Faults, delays and the record of requests live on the server, so a test sets its hooks
// there, sends through the manager and then reads back what arrived.
class DevServerIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server.start();
    }
    static void TearDownTestSuite()
    {
        server.stop();
    }

    void SetUp() override
    {
        // A failed start is noticed here, before the server is used through its arrow operator. A
        // failed assertion in SetUp also keeps the test body from running.
        ASSERT_TRUE(server.error().isEmpty()) << qPrintable(server.error());
        // This empties the record of requests too, so counts start from zero. Uploaded files stay,
        // which the dropped-connection test relies on when it resets after its upload.
        ASSERT_TRUE(server->resetHooks());
        manager = makeManager(QVNetworkRequestManager::kFormContentType);
    }

    std::unique_ptr<QVQuarnAPIRequestManager> makeManager(const QString& contentType)
    {
        // The port is taken from the running server. A second manager made by a test shares the
        // fixture's clock and delegate until the test replaces them.
        auto made = std::make_unique<QVQuarnAPIRequestManager>(QStringLiteral("127.0.0.1"), server->baseUrl().port());
        made->setUseSSL(true);
        made->setClock(clock);
        made->setContentType(contentType);
        made->setDelegate(&delegate);
        return made;
    }

    static QVariantMap credentials(QVariantMap params = {})
    {
        // Works on its own copy of the map. The credentials go in last and would replace entries
        // of the same name.
        params.insert(QStringLiteral("username"), server->userName());
        params.insert(QStringLiteral("password"), server->password());
        return params;
    }

    // A reply without this inner map gives an empty one, so lookups in it read as false or 0
    // instead of failing.
    static QVariantMap body(const QVariant& reply) { return reply.toMap().value(QStringLiteral("body")).toMap(); }

    // The requests the server saw for one service path.
    static QList<QJsonObject> requestsTo(const QString& path)
    {
        QList<QJsonObject> found;
        const QJsonArray all = server->admin(QStringLiteral("requests"), {}, false).json().value("requests").toArray();
        for (const QJsonValue& entry : all) {
            // The match is exact, and the recorded path leaves out the query: an upload with its
            // parameters in the query is still found under the bare service path.
            if (entry.toObject().value("path").toString() == QLatin1Char('/') + path)
                found << entry.toObject();
        }
        return found;
    }

    QVariantMap fileExists(QVNetworkJSONRequestManager& client, const QString& path)
    {
        return body(client.synchronousPOSTWithRequestObject(credentials({{QStringLiteral("filepath"), path}}), kFileExists));
    }

    // One chunk with the whole file, through the given manager.
    static QVNetworkResponsePtr uploadWhole(QVQuarnAPIRequestManager& uploader, const QString& path,
                                            const QByteArray& data)
    {
        // Offset 0 together with eof makes this one chunk the whole file. The parameters and
        // credentials go into the query because the raw bytes take up the request body.
        const QString requestPath = QVNetworkRequestManager::requestPath(kUploadChunk, credentials({
            {QStringLiteral("filepath"), path}, {QStringLiteral("offset"), 0}, {QStringLiteral("eof"), QStringLiteral("true")},
            {QStringLiteral("data_type"), QStringLiteral("raw/plain")}, {QStringLiteral("resumable"), QStringLiteral("false")},
            {QStringLiteral("gzipped"), QStringLiteral("false")}}));
        auto request = uploader.networkRequestWithCurrentSettings(requestPath, QStringLiteral("POST"));
        // Replaces the content type taken from the manager, so a manager set up for forms can
        // upload as well.
        request->setContentType(QVNetworkRequestManager::kOctetStreamContentType);
        request->setBody(data);
        return uploader.synchronousRequest(request);
    }

    QVNetworkRequestPtr fileExistsRequest()
    {
        auto request = manager->networkRequestWithCurrentSettings(kFileExists, QStringLiteral("POST"));
        // The body is encoded here and not by the manager, so it has to fit the form content type
        // that SetUp and the fault cases give their managers.
        request->setBody(POSTData(credentials({{QStringLiteral("filepath"), QStringLiteral("/")}})));
        return request;
    }

    QVNetworkRequestPtr downloadRequest(const QString& path)
    {
        // A GET carries no body, so the credentials travel in the query. That is why the download
        // tests search the log for the password.
        return manager->networkRequestWithCurrentSettings(
            QVNetworkRequestManager::requestPath(kDownload, credentials({{QStringLiteral("filepath"), path}})),
            QStringLiteral("GET"));
    }

    static inline SuiteServer server;
    std::shared_ptr<QVManualClock> clock = std::make_shared<QVManualClock>();
    RecordingDelegate delegate;
    // Declared last and so destroyed first, because it holds a plain pointer to the delegate
    // above.
    std::unique_ptr<QVQuarnAPIRequestManager> manager;
};

TEST_F(DevServerIntegrationTest, FormAndJsonBodiesArriveAsSent)
{
    LogCapture log;
    // Space, ampersand, equals sign, plus, percent, question mark and hash have a meaning of their
    // own in form or URL encoding, and the accented letter takes two bytes in UTF-8. The lookup
    // below finds the directory only if both ends agree on the encoding.
    const QString awkward = QStringLiteral("/Fo rm & = é+%?#");
    const QVariant made = manager->synchronousPOSTWithRequestObject(
        credentials({{QStringLiteral("dirpath"), awkward}, {QStringLiteral("with_parents"), true}}), kMkdir);
    ASSERT_EQ(made.toMap().value(QStringLiteral("success")), QVariant(true));

    auto jsonManager = makeManager(QVNetworkRequestManager::kJSONContentType);
    // Sent as a JSON array inside the body; both directories it names must exist afterwards, not
    // just the one in dirpath.
    const QVariantList more{QStringLiteral("/Json/a b"), QStringLiteral("/Json/c")};
    jsonManager->synchronousPOSTWithRequestObject(
        credentials({{QStringLiteral("dirpath"), QStringLiteral("/Json")}, {QStringLiteral("more_paths"), more},
                     {QStringLiteral("with_parents"), true}}),
        kMkdir);

    for (const QString& path : {awkward, QStringLiteral("/Json/a b"), QStringLiteral("/Json/c")}) {
        const QVariantMap exists = fileExists(*manager, path);
        EXPECT_TRUE(exists.value(QStringLiteral("exists")).toBool()) << qPrintable(path);
        EXPECT_TRUE(exists.value(QStringLiteral("directory")).toBool()) << qPrintable(path);
    }
    const QList<QJsonObject> mkdirs = requestsTo(kMkdir);
    // The existence checks went to another path, so only the two mkdir calls are counted, in order
    // of arrival: form first, JSON second.
    ASSERT_EQ(mkdirs.size(), 2);
    EXPECT_EQ(mkdirs[0].value("content_type").toString(), QStringLiteral("application/x-www-form-urlencoded ; charset=UTF-8"));
    EXPECT_EQ(mkdirs[1].value("content_type").toString(), QStringLiteral("application/json ; charset=UTF-8"));
    EXPECT_TRUE(mkdirs[0].value("query_keys").toArray().isEmpty()); // credentials travel in the body
    for (const QString& line : log.captured())
        EXPECT_FALSE(line.contains(server->password())) << qPrintable(line);
}

TEST_F(DevServerIntegrationTest, OctetStreamCarriesParametersInTheQueryAndComesBackWhole)
{
    LogCapture log;
    QByteArray data(3 * 1024 * 1024, Qt::Uninitialized);
    // The stored byte is bits 3 to 10 of the product: index 1 gives 7919 >> 3 = 989, whose low
    // byte is 221. Each run of 2048 bytes holds every byte value eight times, zero and line ends
    // included, so handling the data as text anywhere on the way would show.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7919) >> 3);
    const auto uploaded = uploadWhole(*manager, QStringLiteral("/up load.bin"), data);

    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->statusCode(), 200u);
    EXPECT_EQ(body(uploaded->responseObject()).value(QStringLiteral("written")).toLongLong(), data.size());
    const QList<QJsonObject> chunks = requestsTo(kUploadChunk);
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0].value("content_type").toString(), QStringLiteral("application/octet-stream ; charset=UTF-8"));
    EXPECT_TRUE(chunks[0].value("query_keys").toArray().contains(QStringLiteral("filepath")));

    const auto downloaded = manager->synchronousRequest(downloadRequest(QStringLiteral("/up load.bin")));
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->statusCode(), 200u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 3 MiB.
    EXPECT_TRUE(downloaded->responseData() == data);
    // The credentials sat in the query; no log line may show them.
    for (const QString& line : log.captured())
        EXPECT_FALSE(line.contains(server->password())) << qPrintable(line);
}

TEST_F(DevServerIntegrationTest, UploadProgressReportsTheRate)
{
    auto uploader = makeManager(QVNetworkRequestManager::kOctetStreamContentType);
    uploader->setClock(QVClock::system()); // the rate needs real time between steps
    RecordingDelegate progressDelegate;
    uploader->setDelegate(&progressDelegate);
    // Large enough to go out in several steps. The first step only starts the rate measurement, so
    // a body sent in one piece would leave the progress list empty.
    const QByteArray data(8 * 1024 * 1024, 'p');
    auto request = uploader->networkRequestWithCurrentSettings(
        QVNetworkRequestManager::requestPath(kUploadChunk, credentials({{QStringLiteral("filepath"), QStringLiteral("/p.bin")},
            {QStringLiteral("offset"), 0}, {QStringLiteral("eof"), QStringLiteral("true")}})),
        QStringLiteral("POST"));
    request->setBody(data);

    ASSERT_TRUE(uploader->synchronousRequest(request));

    const auto progress = progressDelegate.progress();
    ASSERT_FALSE(progress.isEmpty());
    // The last report must cover the whole body; an upload that stopped reporting early would end
    // below the total.
    EXPECT_EQ(progress.constLast().totalBytesWritten, data.size());
    EXPECT_EQ(progress.constLast().totalBytesExpected, data.size());
    for (const auto& step : progress)
        EXPECT_GT(step.ratio, 0.0f);
}

// delayedReplies is how many replies the server holds back, attempts how many requests it must
// have seen in the end. An exchange without an answer has status 0 and gives its reason in
// finalError.
struct DelayCase {
    const char* name;
    int delayedReplies;
    int attempts;
    quint64 finalStatus;
    int finalError;
};

TEST_F(DevServerIntegrationTest, ASilentServerTimesOutAndIsAskedOnceMore)
{
    const DelayCase cases[] = {
        {"second attempt answered", 1, 2, 200, 0},
        {"both attempts silent", 2, 2, 0, kQVURLErrorTimedOut},
    };
    for (const DelayCase& testCase : cases) {
        ASSERT_TRUE(server->resetHooks());
        // The server waits 1.5 s against a client limit of 0.4 s, so a delayed reply is given up
        // well before it comes. With one delayed reply the second attempt gets through; with two,
        // both run out and no third may follow.
        ASSERT_TRUE(server->setDelay(kFileExists, 1500, testCase.delayedReplies));
        manager->setClock(QVClock::system()); // the time-out is real time
        manager->setRequestTimeout(0.4);

        const auto response = manager->synchronousRequest(fileExistsRequest());

        ASSERT_TRUE(response) << testCase.name;
        EXPECT_EQ(response->statusCode(), testCase.finalStatus) << testCase.name;
        EXPECT_EQ(response->error().code, testCase.finalError) << testCase.name;
        EXPECT_EQ(requestsTo(kFileExists).size(), testCase.attempts) << testCase.name;
    }
}

// One fault and its whole outcome. count is the number of replies the fault replaces, with -1
// keeping it up for good; attempts is the number of requests the server must have recorded.
struct FaultCase {
    const char* name;
    bool chunk;
    int status;
    QJsonObject body;
    int count;
    int attempts;
    QStringList notifications;
    quint64 finalStatus;
};

TEST_F(DevServerIntegrationTest, FaultsDriveRetriesNotificationsAndOutcome)
{
    const QString inMaintenance = QVAPIMaintenanceNotification;
    const QString recover = QVAPIRecoverNotification;
    const QString account = QVAPISingleAccountMaintenanceNotification;
    // The first try plus the permitted retries, so the expectation follows the limit if that
    // changes.
    const int chunkTries = QVQuarnAPIRequestManager::kChunkServerErrorRetryLimit + 1;
    // Where a fault passes, attempts is count plus one: two maintenance replies and a good one
    // make three. In the no-access case both replies are faults, and the second 403 is final.
    // Wrong credentials, 504 and 404 come back after a single try. However many maintenance
    // notices were posted, one recovery follows.
    const FaultCase cases[] = {
        {"maintenance twice, then served", false, 503, {{"status", "maintenance"}}, 2, 3,
         {inMaintenance, inMaintenance, recover}, 200},
        {"wrong credentials", false, 403, {{"error", "Unauthorized"}}, 1, 1, {}, 403},
        {"no access", false, 403, {{"status", "noaccess"}}, 2, 2, {QVAPIDisabledNotification, QVAPIDisabledNotification}, 403},
        {"account maintenance once", false, 490, {{"success", false}}, 1, 2, {account, recover}, 200},
        {"gateway time-out", false, 504, {}, 1, 1, {}, 504},
        {"not found", false, 404, {}, 1, 1, {}, 404},
        {"chunk server error twice", true, 500, {}, 2, 3, {}, 200},
        {"chunk server error for good", true, 500, {}, -1, chunkTries, {}, 500},
    };
    for (const FaultCase& testCase : cases) {
        ASSERT_TRUE(server->resetHooks());
        const QString path = testCase.chunk ? kUploadChunk : kFileExists;
        ASSERT_TRUE(server->setFault(path, testCase.status, testCase.body, testCase.count));
        // A new manager for each case keeps maintenance state left by one from changing the
        // notifications of the next. The log subscribes with the new manager's object and has to
        // do so before the first request.
        auto fresh = makeManager(QVNetworkRequestManager::kFormContentType);
        NotificationLog notifications(fresh->notificationObject());
        // fileExistsRequest() builds on the member, so the new manager must sit there. The former
        // one moves into fresh and lives until the end of the pass.
        std::swap(manager, fresh);

        const QVNetworkResponsePtr response = testCase.chunk
            ? uploadWhole(*manager, QStringLiteral("/chunk.bin"), "chunk")
            : manager->synchronousRequest(fileExistsRequest());

        ASSERT_TRUE(response) << testCase.name;
        EXPECT_EQ(response->statusCode(), quint64(testCase.finalStatus)) << testCase.name;
        EXPECT_EQ(requestsTo(path).size(), testCase.attempts) << testCase.name;
        EXPECT_EQ(notifications.names(), testCase.notifications) << testCase.name;
    }
}

TEST_F(DevServerIntegrationTest, ServiceMaintenanceEndsWithOneRecovery)
{
    ASSERT_TRUE(server->setMaintenance(true));
    NotificationLog notifications(manager->notificationObject());
    // The service comes back during the third pause.
    clock->setSleepHook([](int index) {
        // Pause indices start at 0, so 2 is the third. Three requests meet maintenance, each
        // followed by a 60 s pause on the manual clock, and the fourth is served; hence three
        // notices but one recovery.
        if (index == 2)
            server->setMaintenance(false);
    });

    const auto response = manager->synchronousRequest(fileExistsRequest());

    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200u);
    EXPECT_EQ(clock->sleeps(), (QList<double>{60, 60, 60}));
    EXPECT_EQ(notifications.names().count(QVAPIMaintenanceNotification), 3);
    EXPECT_EQ(notifications.names().count(QVAPIRecoverNotification), 1);
    EXPECT_FALSE(manager->isMaintenance());
}

TEST_F(DevServerIntegrationTest, AServerWhoseCertificateIsNotTrustedIsRefused)
{
    const QByteArray caFile = qgetenv(kQVExtraCAFileVariable);
    qunsetenv(kQVExtraCAFileVariable);
    const auto response = manager->synchronousRequest(fileExistsRequest());
    // Put back before the assertions: a failed ASSERT leaves the function at once, and later tests
    // would then run without the CA file.
    qputenv(kQVExtraCAFileVariable, caFile);

    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 0u);
    EXPECT_EQ(response->error().code, kQVURLErrorServerCertificateUntrusted);
    EXPECT_TRUE(requestsTo(kFileExists).isEmpty()); // nothing was sent to it
    // A refused certificate is not treated as a passing fault: no pause was taken to try again.
    EXPECT_TRUE(clock->sleeps().isEmpty());
}

TEST_F(DevServerIntegrationTest, DroppedConnectionIsLoggedAsLostAndAskedOnceMoreSoon)
{
    const QByteArray data(256 * 1024, 'd');
    ASSERT_TRUE(uploadWhole(*manager, QStringLiteral("/dropped.bin"), data));
    // Cut before the first byte of the body and in the middle of it.
    for (const qint64 afterBytes : {qint64(0), qint64(1000)}) {
        SCOPED_TRACE(afterBytes);
        ASSERT_TRUE(server->resetHooks());
        // Only one reply is cut, so the second attempt is served in full.
        ASSERT_TRUE(server->setDrop(kDownload, afterBytes, 1));
        // The clock keeps its sleeps across both passes, so each pass looks only at those added
        // since this point and expects a single pause of 2 s.
        const int sleepsBefore = int(clock->sleeps().size());
        LogCapture log;

        const auto response = manager->synchronousRequest(downloadRequest(QStringLiteral("/dropped.bin")));

        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode(), 200u);
        // After the cut at 1000 bytes an exact match also shows that the partial body of the first
        // attempt was thrown away and not put in front of the second.
        EXPECT_TRUE(response->responseData() == data);
        EXPECT_EQ(requestsTo(kDownload).size(), 2);
        EXPECT_EQ(clock->sleeps().mid(sleepsBefore), QList<double>{2});
        // Logged where everyone sees it, as a lost connection (no TLS
        // failure), with the path only.
        EXPECT_TRUE(log.contains(QStringLiteral("/api/2/qss/download failed: The server closed the connection")));
        for (const QString& line : log.captured()) {
            EXPECT_FALSE(line.contains(QStringLiteral("SSL"), Qt::CaseInsensitive)) << qPrintable(line);
            EXPECT_FALSE(line.contains(server->password())) << qPrintable(line);
        }
    }
}

TEST_F(DevServerIntegrationTest, ExchangesGoOverConnectionsKeptOpen)
{
    // The connection and its TLS session outlive an exchange: a run of
    // requests to one host does not open one connection each.
    auto transport = std::make_shared<QVCurlTransport>();
    // Giving the manager a transport the test holds as well makes its connection counter readable.
    manager->setTransport(transport);
    constexpr int kRequests = 20;
    for (int i = 0; i < kRequests; ++i) {
        const auto response = manager->synchronousRequest(fileExistsRequest());
        ASSERT_TRUE(response);
        ASSERT_EQ(response->statusCode(), 200u);
    }
    // At least one shows that the counter counts at all. Any number below 20 proves reuse, without
    // tying the test to how many connections the transport chooses to open.
    EXPECT_GE(transport->connectionsOpened(), 1u);
    EXPECT_LT(transport->connectionsOpened(), quint64(kRequests));
}

TEST_F(DevServerIntegrationTest, CancelEndsTransfersWithoutReports)
{
    ASSERT_TRUE(uploadWhole(*manager, QStringLiteral("/big.bin"), QByteArray(4 * 1024 * 1024, 'b')));
    // One reply is delayed, so the first download hangs for 3 s while the second, further down, is
    // answered without a wait.
    ASSERT_TRUE(server->setDelay(kDownload, 3000, 1));
    RecordingDelegate waiting;
    manager->setDelegate(&waiting);
    manager->scheduleRequest(downloadRequest(QStringLiteral("/big.bin")), QStringLiteral("waiting"));
    // Scheduling does not wait for the exchange, so this polls until the server has recorded the
    // request; cancelling earlier might not meet a transfer in flight. The loop gives up after
    // 5000 rounds instead of hanging.
    for (int i = 0; i < 5000 && requestsTo(kDownload).isEmpty(); ++i)
        std::this_thread::sleep_for(1ms);
    QElapsedTimer elapsed;
    elapsed.start();

    manager->cancelActiveConnections();

    EXPECT_LT(elapsed.elapsed(), 2000); // did not sit out the server's delay
    EXPECT_TRUE(waiting.calls().isEmpty());

    // Mid-body: the delegate stops the download at its first block.
    RecordingDelegate stopper;
    stopper.setCancel = true;
    manager->setDelegate(&stopper);
    manager->scheduleRequest(downloadRequest(QStringLiteral("/big.bin")), QStringLiteral("stopped"));
    for (int i = 0; i < 5000 && !stopper.calls().contains(QStringLiteral("data")); ++i)
        std::this_thread::sleep_for(1ms);
    // The delegate has already stopped the transfer from inside its data call; this further
    // cancellation must add nothing to the record.
    manager->cancelActiveConnections();
    EXPECT_EQ(stopper.calls(), (QStringList{"response", "data"}));
}

} // namespace
