/*
 * Checks which answers the service's request manager repeats, how long it pauses between attempts
 * and which notifications it posts. Replies come from a scripted transport, and pauses are read
 * back from a manual clock, so minutes of waiting cost no real time except where a test picks the
 * system clock. Most rules sit in one table that is run with a new manager per row. The remaining
 * tests cover cancelling, forwarding to a delegate, copying, and the space limit state, which is
 * announced over the session bus.
 */
#include "core/testsupport/QVManualClock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Semaphore.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/testsupport/QVScriptedTransport.h"
#include "core/net/QVURLError.h"
#include "core/net/tests/LogCapture.h"
#include "core/net/tests/NotificationLog.h"
#include "core/net/tests/QtPrinters.h"
#include "core/net/tests/RecordingDelegate.h"
#include "platform/bus/DistributedNotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString kChunkPath = QStringLiteral("api/2/qss/upload_chunk");
const QString kPlainPath = QStringLiteral("api/1/qss/mkdir");
// The eof=true in the query is what sets this apart from kChunkPath; the table expects a lost
// connection here to be handed back without a retry.
const QString kLastChunkPath = QStringLiteral("api/2/qss/upload_chunk?filepath=%2Fa&offset=0&eof=true");

QVScriptedReply answer(quint64 status, const QVariantMap& json = {})
{
    return QVScriptedReply::json(status, json);
}

// The status word in the JSON matters as much as the code: a 503 without it is passed through
// after one attempt.
QVScriptedReply maintenance(quint64 status = 503)
{
    return answer(status, {{QStringLiteral("status"), QStringLiteral("maintenance")}});
}

QVScriptedReply withStatus(quint64 status, const QString& jsonStatus)
{
    return answer(status, {{QStringLiteral("status"), jsonStatus}});
}

// The clock is shared with the transport and the manager, so its list of sleeps shows the pauses
// between attempts. The notification log comes last because it is built from the manager's
// notification object.
class RetryPolicyTest : public ::testing::Test {
protected:
    RetryPolicyTest()
    {
        manager.setTransport(transport);
        manager.setClock(clock);
    }

    // Blocks until the policy has finished, so one call may stand for several attempts at the
    // transport. The result is null if the request was cancelled.
    QVNetworkResponsePtr send(const QString& path)
    {
        return manager.synchronousRequest(manager.networkRequestWithCurrentSettings(path, QStringLiteral("POST")));
    }

    std::shared_ptr<QVManualClock> clock = std::make_shared<QVManualClock>();
    std::shared_ptr<QVScriptedTransport> transport = std::make_shared<QVScriptedTransport>(clock);
    QVQuarnAPIRequestManager manager{QStringLiteral("127.0.0.1"), std::nullopt};
    NotificationLog notifications{manager.notificationObject()};
};

// A refused certificate is announced once, and so is the next answer of the
// server; other failures of the connection change neither.
TEST_F(RetryPolicyTest, ARefusedCertificateAndTheNextAnswerAreAnnouncedOnce)
{
    // Traced in order: the first refusal is announced, the second is not, the unknown host changes
    // nothing, the 200 announces trust again and the 404 adds nothing. An error status still
    // proves that the certificate was accepted.
    const QList<QVScriptedReply> replies{QVScriptedReply::failure(kQVURLErrorServerCertificateUntrusted),
                                         QVScriptedReply::failure(kQVURLErrorServerCertificateUntrusted),
                                         QVScriptedReply::failure(kQVURLErrorCannotFindHost), answer(200), answer(404)};
    for (const QVScriptedReply& reply : replies)
        transport->enqueue(reply);
    for (int request = 0; request < replies.size(); ++request)
        send(kPlainPath);
    EXPECT_EQ(notifications.names(), (QStringList{QVAPIServerUntrustedNotification, QVAPIServerTrustedNotification}));
}

// One row of the policy table: the scripted replies and everything that must follow from them. The
// pauses number one less than the attempts, except where a retry follows at once and no pause is
// recorded.
struct PolicyCase {
    const char* name;
    QString path;
    QList<QVScriptedReply> replies;
    int attempts;
    QList<double> pauses; // seconds, in order
    QStringList notifications;
    // Either this or finalError is set: a server answer has error code 0, and a transport error
    // has status 0.
    quint64 finalStatus; // 0: a transport error
    int finalError;
};

QList<QVScriptedReply> repeated(const QVScriptedReply& reply, int count)
{
    return QList<QVScriptedReply>(count, reply);
}

TEST_F(RetryPolicyTest, AnswersFollowTheServicePolicy)
{
    const QString recover = QVAPIRecoverNotification;
    const QString inMaintenance = QVAPIMaintenanceNotification;
    const QString accountMaintenance = QVAPISingleAccountMaintenanceNotification;
    const QString disabled = QVAPIDisabledNotification;
    // The first attempt comes on top of the permitted retries. The bounded case lists five pauses,
    // 2, 4, 8, 16 and 32, which fits six attempts.
    const int chunkTries = QVQuarnAPIRequestManager::kChunkServerErrorRetryLimit + 1;
    // Maintenance answers are repeated every 60 seconds for as long as they last, and each one is
    // announced. Transport errors get a single retry: a time-out at once, a missing or lost
    // connection after 2 seconds. That retry is shared with maintenance, so a time-out that
    // follows a maintenance pause is final. Server errors with status 500 are repeated on chunk
    // uploads alone, with the pause doubling from 2 seconds. A disabled account (405) is announced
    // like a plain 490, but no recovery follows it.
    const PolicyCase cases[] = {
        {"200", kPlainPath, {answer(200)}, 1, {}, {}, 200, 0},
        {"404 passes through", kPlainPath, {answer(404)}, 1, {}, {}, 404, 0},
        {"503 without maintenance status", kPlainPath, {answer(503)}, 1, {}, {}, 503, 0},
        {"503 maintenance until 200", kPlainPath, {maintenance(), maintenance(), answer(200)}, 3, {60, 60},
         {inMaintenance, inMaintenance, recover}, 200, 0},
        {"490 maintenance until 200", kPlainPath, {maintenance(490), answer(200)}, 2, {60}, {inMaintenance, recover},
         200, 0},
        {"plain 490 until 200", kPlainPath, {answer(490), answer(490), answer(200)}, 3, {60, 60},
         {accountMaintenance, accountMaintenance, recover}, 200, 0},
        {"403 Unauthorized never repeated", kPlainPath,
         {answer(403, {{QStringLiteral("error"), QStringLiteral("Unauthorized")}})}, 1, {}, {}, 403, 0},
        {"403 noaccess repeated once", kPlainPath, repeated(withStatus(403, QStringLiteral("noaccess")), 2), 2, {60},
         {disabled, disabled}, 403, 0},
        {"405 disabled then 200", kPlainPath, {withStatus(405, QStringLiteral("disabled")), answer(200)}, 2, {60},
         {accountMaintenance}, 200, 0},
        {"504 gives up", kPlainPath, {answer(504)}, 1, {}, {}, 504, 0},
        {"time-out repeated once at once", kPlainPath, repeated(QVScriptedReply::failure(kQVURLErrorTimedOut), 2), 2,
         {}, {}, 0, kQVURLErrorTimedOut},
        {"no Internet repeated once after a short pause", kPlainPath,
         repeated(QVScriptedReply::failure(kQVURLErrorNotConnectedToInternet), 2), 2, {2}, {}, 0,
         kQVURLErrorNotConnectedToInternet},
        {"connection lost then 200", kPlainPath,
         {QVScriptedReply::failure(kQVURLErrorNetworkConnectionLost), answer(200)}, 2, {2}, {}, 200, 0},
        {"connection lost under the last chunk is left to the uploader", kLastChunkPath,
         {QVScriptedReply::failure(kQVURLErrorNetworkConnectionLost), answer(200)}, 1, {}, {}, 0,
         kQVURLErrorNetworkConnectionLost},
        {"untrusted certificate never repeated", kPlainPath,
         {QVScriptedReply::failure(kQVURLErrorServerCertificateUntrusted)}, 1, {}, {QVAPIServerUntrustedNotification},
         0, kQVURLErrorServerCertificateUntrusted},
        {"maintenance uses up the transport retry", kPlainPath,
         {maintenance(), QVScriptedReply::failure(kQVURLErrorTimedOut)}, 2, {60}, {inMaintenance}, 0,
         kQVURLErrorTimedOut},
        {"chunk 500 backs off until 200", kChunkPath, {answer(500), answer(500), answer(200)}, 3, {2, 4}, {}, 200,
         0},
        {"chunk 500 backs off with a bound", kChunkPath, repeated(answer(500), chunkTries), chunkTries,
         {2, 4, 8, 16, 32}, {}, 500, 0},
        {"500 elsewhere not repeated", kPlainPath, {answer(500)}, 1, {}, {}, 500, 0},
        {"chunk 504 gives up", kChunkPath, {answer(504)}, 1, {}, {}, 504, 0},
    };
    for (const PolicyCase& testCase : cases) {
        // A fresh manager per case: maintenance must not leak from one to the next.
        auto fresh = std::make_unique<QVQuarnAPIRequestManager>(QStringLiteral("127.0.0.1"), std::nullopt);
        auto script = std::make_shared<QVScriptedTransport>(clock);
        // The clock is shared by all the rows, so its list still holds the pauses of earlier ones;
        // only those after this position belong to the present row.
        const int pausesBefore = int(clock->sleeps().size());
        fresh->setTransport(script);
        fresh->setClock(clock);
        // Bound to this manager's own notification object and created before the request, so that
        // the first notice is not missed.
        NotificationLog log(fresh->notificationObject());
        for (const QVScriptedReply& reply : testCase.replies)
            script->enqueue(reply);

        const auto response = fresh->synchronousRequest(
            fresh->networkRequestWithCurrentSettings(testCase.path, QStringLiteral("POST")));

        // A null response would be dereferenced below, so this ends the whole test and not just
        // the row.
        ASSERT_TRUE(response) << testCase.name;
        EXPECT_EQ(script->requestCount(), testCase.attempts) << testCase.name;
        const QList<double> pauses = clock->sleeps().mid(pausesBefore);
        EXPECT_EQ(pauses, testCase.pauses) << testCase.name;
        EXPECT_EQ(log.names(), testCase.notifications) << testCase.name;
        EXPECT_EQ(response->statusCode(), testCase.finalStatus) << testCase.name;
        EXPECT_EQ(response->error().code, testCase.finalError) << testCase.name;
    }
}

TEST_F(RetryPolicyTest, RecoveryIsAnnouncedOnceAndLogsCarryNoQuery)
{
    LogCapture log;
    transport->enqueue(maintenance());
    transport->enqueue(answer(200));
    transport->enqueue(answer(200));
    // The query carries made-up credentials so that the loop at the end can look for them in every
    // captured line. The expected log line has its comma right after "mkdir", where the query has
    // been cut off.
    const QString secretPath = QStringLiteral("api/1/qss/mkdir?password=hunter2&auth_token=abc");

    // This one call uses up two replies, the maintenance answer and the 200 after it. The second
    // call takes the last 200 and must not announce a recovery again.
    send(secretPath);
    EXPECT_FALSE(manager.isMaintenance());
    send(secretPath);

    EXPECT_EQ(notifications.names(), (QStringList{QVAPIMaintenanceNotification, QVAPIRecoverNotification}));
    EXPECT_TRUE(log.contains(QStringLiteral("Request URL: http://127.0.0.1/api/1/qss/mkdir, and StatusCode: 503")));
    EXPECT_TRUE(log.contains(QStringLiteral("Services are in maintenance. Retrying in 60.000000 seconds.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Services recovered from maintenance or time-out.")));
    for (const QString& line : log.captured()) {
        EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << qPrintable(line);
        EXPECT_FALSE(line.contains(QStringLiteral("auth_token"))) << qPrintable(line);
    }
}

TEST_F(RetryPolicyTest, MaintenanceLastsUntilTheServiceAnswers)
{
    // Maintenance for 50 pauses (50 minutes of the service's time), then back.
    int answered = 0;
    transport->setResponder([&answered](const QVURLRequest&, int) {
        // The counter is compared before it is raised, so calls 0 to 49 report maintenance and the
        // 51st answer is the 200. That makes 50 pauses and a single recovery.
        return answered++ < 50 ? maintenance() : answer(200);
    });

    const auto response = send(kPlainPath);

    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200u);
    EXPECT_EQ(clock->sleeps().size(), 50);
    EXPECT_EQ(notifications.names().count(QVAPIRecoverNotification), 1);
}

TEST_F(RetryPolicyTest, CancelEndsARetryPauseAtOnce)
{
    manager.setClock(QVClock::system()); // a real 60 s pause, cut short by the cancel
    // Maintenance without end means that only the cancel can finish the request.
    transport->setResponder([](const QVURLRequest&, int) { return maintenance(); });
    std::thread canceller([this] {
        while (transport->requestCount() == 0)
            std::this_thread::sleep_for(1ms);
        // The request has been counted, but its answer must still be handled before the pause
        // begins; this short delay gives it time to get there.
        std::this_thread::sleep_for(10ms);
        manager.cancelActiveConnections();
    });
    QElapsedTimer elapsed;
    elapsed.start();

    const auto response = send(kPlainPath);
    canceller.join();

    EXPECT_EQ(response, nullptr);
    // One request shows that the cancel ended the pause and did not just bring the next attempt
    // forward.
    EXPECT_EQ(transport->requestCount(), 1);
    EXPECT_LT(elapsed.elapsed(), 30'000); // far below the pause it would otherwise sit out
}

TEST_F(RetryPolicyTest, ForwardsCallbacksButNotTheCompletionPair)
{
    RecordingDelegate realDelegate;
    manager.setDelegate(&realDelegate);
    // The manager stays its own delegate so that it sees each callback first; the object set above
    // receives what is passed on.
    EXPECT_EQ(manager.delegate(), &manager);
    transport->enqueue(answer(200));
    transport->enqueue(QVScriptedReply::failure(kQVURLErrorServerCertificateUntrusted));

    manager.asynchronousPOSTWithBody("a=1", kPlainPath, QStringLiteral("first"));
    manager.asynchronousPOSTWithBody("a=1", kPlainPath, QStringLiteral("second"));
    // Four calls are expected over both requests: three for the one that is answered and one for
    // the one that fails.
    for (int i = 0; i < 5000 && realDelegate.calls().size() < 4; ++i)
        std::this_thread::sleep_for(1ms);
    manager.cancelActiveConnections();

    QStringList calls = realDelegate.calls();
    // The two requests run side by side and their calls may interleave, so only the set is
    // compared. "complete", "fail" and "reschedule?" must be absent.
    calls.sort();
    EXPECT_EQ(calls, (QStringList{"data", "failResponse", "finish", "response"}));
}

TEST_F(RetryPolicyTest, CopyStartsAfresh)
{
    RecordingDelegate realDelegate;
    manager.setDelegate(&realDelegate);
    // Differs from the 60 expected of the copy below, which shows that the interval is not carried
    // over.
    manager.setMaintenanceRetryInterval(5);
    transport->enqueue(maintenance());
    transport->enqueue(maintenance());
    transport->setResponder({});
    // Joined at the end: the request it waits in uses the fixture's manager.
    std::thread sender([this] { send(kPlainPath); });
    // The state is set on the sender's thread once the first maintenance answer has been handled,
    // so this thread has to poll for it.
    for (int i = 0; i < 5000 && !manager.isMaintenance(); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(manager.isMaintenance());

    const auto copy = manager.copy();
    // copy() is reached through the base interface; the cast checks that the copy is of the
    // derived type and so keeps the retry policy.
    auto* quarnCopy = dynamic_cast<QVQuarnAPIRequestManager*>(copy.get());

    ASSERT_NE(quarnCopy, nullptr);
    EXPECT_FALSE(quarnCopy->isMaintenance());
    EXPECT_EQ(quarnCopy->maintenanceRetryInterval(), 60);
    EXPECT_EQ(quarnCopy->delegate(), quarnCopy);
    EXPECT_EQ(quarnCopy->contentType(), QVNetworkRequestManager::kFormContentType);
    // Cancelled before the join, because the sender may still be inside its request and the join
    // would wait for it.
    manager.cancelActiveConnections();
    sender.join();
}

// "spaceLimitStatusChanged" travels over the session bus.
class SpaceLimitTest : public RetryPolicyTest {
protected:
    static constexpr qint64 kDeliveryWaitMs = 5000;

    // Skips the test where there is no session bus. The observer is registered before any request
    // is sent, so no announcement is missed.
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        m_token = platform::DistributedNotificationCenter::defaultCenter().addObserver(
            kQVSpaceLimitStatusChangedNotification, kQVSpaceLimitNotificationObject,
            [this](const platform::Notification& notification) {
                m_states << notification.userInfo.value(kQVSpaceLimitKey).toBool();
            });
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown() after a skipped SetUp() too, and the token is then still 0.
        // Otherwise the observer must go, since its callback holds this fixture's address.
        if (m_token)
            platform::DistributedNotificationCenter::defaultCenter().removeObserver(m_token);
    }

    // Delivery needs the main thread's event loop.
    QList<bool> statesAfter(int expected)
    {
        QElapsedTimer waited;
        waited.start();
        // Ends as soon as enough states have arrived or after five seconds, so a missing
        // announcement fails the comparison instead of hanging the test.
        while (m_states.size() < expected && waited.elapsed() < kDeliveryWaitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(1ms);
        }
        // Anything more would be a duplicate announcement: give it a moment to show.
        platform::DistributedNotificationCenter::defaultCenter().flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return m_states;
    }

    platform::DistributedNotificationCenter::ObserverToken m_token = 0;
    QList<bool> m_states;
};

TEST_F(SpaceLimitTest, EachChangeIsAnnouncedOnce)
{
    // Two chunk uploads refused (each repeated once), then one accepted.
    transport->setResponder([](const QVURLRequest&, int index) { return answer(index < 4 ? 403 : 200); });

    EXPECT_EQ(send(kChunkPath)->statusCode(), 403u);
    EXPECT_EQ(send(kChunkPath)->statusCode(), 403u);
    EXPECT_EQ(send(kChunkPath)->statusCode(), 200u);
    EXPECT_EQ(send(kPlainPath)->statusCode(), 200u); // not a chunk: no change

    platform::DistributedNotificationCenter::defaultCenter().flush();
    // true comes with the first refusal, the second refusal changes nothing, and the accepted
    // chunk brings false.
    EXPECT_EQ(statesAfter(2), (QList<bool>{true, false}));
    EXPECT_EQ(transport->requestCount(), 6);
}

} // namespace

TEST(ManualClock, MovesTheDispatchQueuesTimeToo)
{
    // The switch is static and so reaches beyond this queue. It is set before the block is
    // scheduled and set back at the end for the tests that follow.
    platform::DispatchQueue::setManualTime(true);
    QVManualClock clock;
    // Declared before the queue and so destroyed after it, because the queued block refers to it.
    platform::Semaphore ran;
    platform::DispatchQueue queue(QStringLiteral("com.example.clock"));
    queue.asyncAfter(std::chrono::seconds(30), [&] { ran.signal(); });
    QVCancellation never;
    // Moves the time by exactly the block's delay, which makes it due. The result is true because
    // nobody triggers the cancellation.
    EXPECT_TRUE(clock.sleep(30, never));
    // The limit of 20 seconds is shorter than the 30 second delay, so a block that waited for real
    // time to pass would miss it.
    EXPECT_TRUE(ran.wait(std::chrono::seconds(20)));
    platform::DispatchQueue::setManualTime(false);
}
