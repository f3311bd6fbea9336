// The backup service's protocol over a real session bus: a recording
// implementation served in this process through the bus adaptor, spoken to by
// the client from a worker thread (the bus serves calls on the main thread,
// whose event loop the test keeps running).
#include "interfaces/QBackupXPCBusAdaptor.h"
#include "interfaces/QBackupXPCClient.h"

#include "platform/bus/BusNames.h"
#include "platform/bus/BusService.h"
#include "platform/bus/tests/EventLoopWait.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>

#include <future>
#include <thread>

namespace {

// The adaptor's service, the client and the hand-made call in the dropped-reply test all have to
// use this one name, since the object path and interface of that call are derived from it.
const QString kTestService = QStringLiteral("com.veltranic.QuarnDrive-Vask.test.qbackup");

// Records every call as "name(arg, arg)" and answers with fixed values.
class RecordingService : public qbackup_xpcProtocol {
public:
    QStringList calls() const
    {
        // The list is handed out as a copy made under the lock, so a test can compare it while
        // further calls are still being recorded.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    // The next preferredChunkSize calls keep their reply for the test to answer or drop.
    void holdChunkSizeReplies()
    {
        // The flag stays set for the rest of the recorder's life, so a test that sets it gets no
        // automatic chunk size answer afterwards.
        QMutexLocker lock(&m_mutex);
        m_holdChunkSize = true;
    }
    // Empty until a held call has arrived, so tests poll it. Taking the reply also clears the
    // slot, which leaves the caller with the recorder's only copy: dropping the returned value
    // drops the reply.
    Reply<quint64> takeHeldChunkSizeReply()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_heldChunkSize, nullptr);
    }

    void setPasswd(const QString& p) override { record("setPasswd", {p}); }
    void close() override { record("close"); }
    void setDebugLog(bool d) override { record("setDebugLog", {d}); }
    void downloadFile(const QString& p, const QString& d) override { record("downloadFile", {p, d}); }
    void restoreVersion(const QString& v, const QString& d, const QString& n) override
    {
        record("restoreVersion", {v, d, n});
    }
    // A list is joined with a bar to keep it apart from the comma between arguments: /D/a with
    // versions /v/1 and /v/2 is recorded as "deleteFile(/D/a, /v/1|/v/2)".
    void deleteFile(const QString& p, const QStringList& v) override { record("deleteFile", {p, v.join('|')}); }
    void deleteFileAndAllVersion(const QString& p) override { record("deleteFileAndAllVersion", {p}); }
    void restoreFile(const QString& p) override { record("restoreFile", {p}); }
    void backupPath(const QString& p, const QString& s) override { record("backupPath", {p, s}); }
    void remoteFileInfo(const QString& p, Reply<QVariantMap> reply) override
    {
        record("remoteFileInfo", {p});
        // The path is echoed so that the test can see the argument reach the service and come
        // back. The size 3 differs from the 12 of attributeOfUploadingFile, so the two answers
        // cannot be mistaken for each other.
        reply({{QStringLiteral("NSFileSize"), quint64(3)}, {QStringLiteral("path"), p}});
    }
    void pause() override { record("pause"); }
    void pauseByScheduler() override { record("pauseByScheduler"); }
    // The comma operator records the call first and then yields the fixed answer; the other
    // one-line methods with a result work the same way.
    bool isPaused() override { return record("isPaused"), true; }
    void resumeBackup() override { record("resumeBackup"); }
    void resumeByScheduler() override { record("resumeByScheduler"); }
    void holdForWindow(const QString& w) override { record("holdForWindow", {w}); }
    void releaseWindowHold(const QString& w) override { record("releaseWindowHold", {w}); }
    QVariantMap attributeOfUploadingFile(const QString& p) override
    {
        record("attributeOfUploadingFile", {p});
        return {{QStringLiteral("NSFileSize"), quint64(12)}};
    }
    void setStandardExclusions(const QString& a, const QString& l) override { record("setStandardExclusions", {a, l}); }
    void addBackupPath(const QString& a, const QString& l) override { record("addBackupPath", {a, l}); }
    void removeBackupPath(const QString& p) override { record("removeBackupPath", {p}); }
    void setBackupPaths(const QStringList& p) override { record("setBackupPaths", {p.join('|')}); }
    void setExcludedPaths(const QStringList& p) override { record("setExcludedPaths", {p.join('|')}); }
    void excludeBackupPath(const QString& p) override { record("excludeBackupPath", {p}); }
    void includeBackupPath(const QString& p) override { record("includeBackupPath", {p}); }
    bool isLocalPathExcluded(const QString& p, bool* base) override
    {
        // The out-value follows the path, so the caller chooses it: "/a/base" gives true and
        // "/a/f" gives false.
        record("isLocalPathExcluded", {p});
        *base = p.endsWith(QLatin1String("base"));
        return true;
    }
    bool isRemotePathExcluded(const QString& p, bool* base) override
    {
        record("isRemotePathExcluded", {p});
        *base = true;
        // The result is false while the out-value is true, so an adaptor or client that swapped
        // the two would be noticed.
        return false;
    }
    void pauseFSEventOnPath(const QString& p) override { record("pauseFSEventOnPath", {p}); }
    void resumeFSEventOnPath(const QString& p) override { record("resumeFSEventOnPath", {p}); }
    void allPathsInSync(Reply<QVariantMap> reply) override
    {
        record("allPathsInSync");
        reply({{QStringLiteral("/home/u"), QStringLiteral("/home/u")}});
    }
    // An empty string is still an answer and has to reach the caller as one, unlike a reply that
    // never comes.
    void uploadingDir(Reply<QString> reply) override { record("uploadingDir"), reply(QString()); }
    void cacheDir(Reply<QString> reply) override { record("cacheDir"), reply(QStringLiteral("/cache")); }
    bool localsnapshotdidfinish() override { return record("localsnapshotdidfinish"), true; }
    void localSnapshotChanged(const QString& p, bool n) override { record("localSnapshotChanged", {p, n}); }
    bool isPathBackupped(const QString& p) override { return record("isPathBackupped", {p}), true; }
    QVariantList allPendingOperations() override
    {
        record("allPendingOperations");
        return {QVariantMap{{QStringLiteral("path"), QStringLiteral("/a")}}};
    }
    bool preliminiaryTaskIsDone() override { return record("preliminiaryTaskIsDone"), true; }
    QVariantList versionsForFileAtPath(const QString& p, const QDateTime& d) override
    {
        // Dates are recorded as seconds since the epoch, which keeps the expected text independent
        // of time zone and date format.
        record("versionsForFileAtPath", {p, d.toSecsSinceEpoch()});
        return {};
    }
    QVariantMap allVersionsBeforeDate(const QDateTime& d) override
    {
        record("allVersionsBeforeDate", {d.toSecsSinceEpoch()});
        return {};
    }
    qint64 countVersionsForFileAtPath(const QString& p, const QDateTime& d) override
    {
        record("countVersionsForFileAtPath", {p, d.toSecsSinceEpoch()});
        // Larger than 32 bits can hold (4,294,967,295 at most), so a narrowing anywhere on the way
        // would change the number.
        return 5'000'000'000;
    }
    QVariantMap lastVersionForFileAtPath(const QString& p) override
    {
        record("lastVersionForFileAtPath", {p});
        return {};
    }
    QVariantList startFixVersionZeroProcedure() override { return record("startFixVersionZeroProcedure"), QVariantList(); }
    void endFixVersionZeroProcedure() override { record("endFixVersionZeroProcedure"); }
    void unlockForTaskWaiting() override { record("unlockForTaskWaiting"); }
    void lockForTaskWaiting() override { record("lockForTaskWaiting"); }
    void unmarkDeletedFile(const QString& p, const QString& o) override { record("unmarkDeletedFile", {p, o}); }
    void getBackupStatus(Reply<QVariantMap> reply) override
    {
        record("getBackupStatus");
        reply({{QStringLiteral("status"), QStringLiteral("qbackupdStatusIdle")}});
    }
    void getBackupStatusforMenuBar(Reply<QVariantMap> reply) override
    {
        record("getBackupStatusforMenuBar");
        reply({{QStringLiteral("status"), QStringLiteral("qbackupdStatusPause")}});
    }
    void preferredChunkSize(Reply<quint64> reply) override
    {
        record("preferredChunkSize");
        // Taken only after record has returned, because record locks the same non-recursive mutex.
        // There is one slot for a held reply: a second held call would replace the first, and the
        // replaced reply would be dropped.
        QMutexLocker lock(&m_mutex);
        if (m_holdChunkSize)
            m_heldChunkSize = std::move(reply);
        else
            reply(26214400);
    }
    void remoteSnapshot(Reply<QString> reply) override { record("remoteSnapshot"), reply(QStringLiteral("/t/temp_1")); }
    void refreshConfig() override { record("refreshConfig"); }

private:
    // Builds the text the tests compare: "setDebugLog" with true becomes "setDebugLog(true)", and
    // a call without arguments becomes "close()". An empty string or empty list also leaves
    // nothing between the parentheses.
    void record(const char* name, const QVariantList& arguments = {})
    {
        QStringList texts;
        for (const QVariant& argument : arguments)
            texts << argument.toString();
        QMutexLocker lock(&m_mutex);
        // Both places are filled by one arg call, so a percent sign followed by a digit inside an
        // argument is not taken for a place to fill.
        m_calls << QStringLiteral("%1(%2)").arg(QLatin1String(name), texts.join(QStringLiteral(", ")));
    }

    // Mutable so that calls, which is const, can lock it.
    mutable QMutex m_mutex;
    QStringList m_calls;
    bool m_holdChunkSize = false;
    // Set only between the arrival of a held call and takeHeldChunkSizeReply.
    Reply<quint64> m_heldChunkSize;
};

// Each test gets a fresh recorder, adaptor, service and client, so recorded calls and the hold
// flag do not carry over from one test to the next.
class QBackupXPCProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test waits for answers
        // from a service that never started.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the tests need a session bus";
        ASSERT_TRUE(service.start().isNull());
    }

    // Runs client work off the main thread while the main thread serves the bus.
    template <typename F>
    auto fromClient(F work)
    {
        // The async policy is needed: with a deferred one the work would run only inside get, on
        // the main thread, and the wait below would never see it ready.
        auto future = std::async(std::launch::async, work);
        // The future is polled with a zero wait instead of being waited on, since blocking here
        // would stop the event loop that has to serve the very calls the work is waiting for.
        EXPECT_TRUE(platform::testing::waitUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return future.get();
    }

    // Waits for a reply method's answer.
    template <typename T, typename Call>
    T replyOf(Call call)
    {
        // Shared because the callback is copied on its way into the client and a promise cannot be
        // copied. It also keeps the promise alive if the answer comes after this function has
        // given up.
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        // Runs on the main thread, so the call must return without waiting for its answer; the
        // loop below then serves the request. The promise takes one value, so a second answer
        // would throw.
        call([promise](const T& value) { promise->set_value(value); });
        EXPECT_TRUE(platform::testing::waitUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return future.get();
    }

    // The order of these members matters: the adaptor refers to the recorder and the service to
    // the adaptor. They are destroyed in reverse, so the service goes before the objects it calls
    // into.
    RecordingService recorder;
    QBackupXPCBusAdaptor adaptor{recorder};
    platform::BusService service{kTestService, &adaptor};
    QBackupXPCClient client{kTestService};
};

} // namespace

TEST_F(QBackupXPCProtocolTest, OneWayCallsArriveInOrderWithTheirArguments)
{
    // A fixed moment, so the last expected entry can be written out as 1700000000.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // The whole batch comes from one thread, since calls made from several threads would have no
    // defined order to check.
    fromClient([&] {
        client.setPasswd(QStringLiteral("pw"));
        client.setDebugLog(true);
        client.downloadFile(QStringLiteral("/D/r.pdf"), QStringLiteral("/R"));
        client.restoreVersion(QStringLiteral("/v/1"), QStringLiteral("/R"), QStringLiteral("r.pdf"));
        client.deleteFile(QStringLiteral("/D/a"), {QStringLiteral("/v/1"), QStringLiteral("/v/2")});
        client.deleteFileAndAllVersion(QStringLiteral("/D/b"));
        client.restoreFile(QStringLiteral("/D/c"));
        client.backupPath(QStringLiteral("/home/u"), QStringLiteral("1700000000.000000"));
        client.pause();
        client.pauseByScheduler();
        client.resumeBackup();
        client.resumeByScheduler();
        client.holdForWindow(QStringLiteral("preferences"));
        client.releaseWindowHold(QStringLiteral("preferences"));
        client.setStandardExclusions(QStringLiteral("/home/u"), QStringLiteral("/home/u"));
        client.addBackupPath(QStringLiteral("/x"), QStringLiteral("/x"));
        client.removeBackupPath(QStringLiteral("/x"));
        client.setBackupPaths({QStringLiteral("/a"), QStringLiteral("/b")});
        // Checks that an empty list can be sent at all; it is recorded as "setExcludedPaths()".
        client.setExcludedPaths({});
        client.excludeBackupPath(QStringLiteral("/a/tmp"));
        client.includeBackupPath(QStringLiteral("/a/tmp"));
        client.pauseFSEventOnPath(QStringLiteral("/a"));
        client.resumeFSEventOnPath(QStringLiteral("/a"));
        client.localSnapshotChanged(QStringLiteral("/a/sub"), true);
        client.endFixVersionZeroProcedure();
        client.unlockForTaskWaiting();
        client.lockForTaskWaiting();
        client.unmarkDeletedFile(QStringLiteral("/D/d"), QStringLiteral("/R"));
        client.refreshConfig();
        client.close();
        // A direct call after them: one-way calls are served in order before it.
        return client.countVersionsForFileAtPath(QStringLiteral("/f"), when);
    });
    // Comparing the complete list finds a lost, doubled, reordered or misdirected call as well as
    // a wrong argument. A new one-way method needs its call above and its text here at the same
    // position.
    const QStringList expected{
        "setPasswd(pw)", "setDebugLog(true)", "downloadFile(/D/r.pdf, /R)", "restoreVersion(/v/1, /R, r.pdf)",
        "deleteFile(/D/a, /v/1|/v/2)", "deleteFileAndAllVersion(/D/b)", "restoreFile(/D/c)",
        "backupPath(/home/u, 1700000000.000000)", "pause()", "pauseByScheduler()", "resumeBackup()",
        "resumeByScheduler()", "holdForWindow(preferences)", "releaseWindowHold(preferences)",
        "setStandardExclusions(/home/u, /home/u)", "addBackupPath(/x, /x)",
        "removeBackupPath(/x)", "setBackupPaths(/a|/b)", "setExcludedPaths()", "excludeBackupPath(/a/tmp)",
        "includeBackupPath(/a/tmp)", "pauseFSEventOnPath(/a)", "resumeFSEventOnPath(/a)",
        "localSnapshotChanged(/a/sub, true)", "endFixVersionZeroProcedure()", "unlockForTaskWaiting()",
        "lockForTaskWaiting()", "unmarkDeletedFile(/D/d, /R)", "refreshConfig()", "close()",
        "countVersionsForFileAtPath(/f, 1700000000)"};
    // Can be read without a further wait: the last call in the batch has had its answer, so the
    // ones before it are already recorded.
    EXPECT_EQ(recorder.calls(), expected);
}

TEST_F(QBackupXPCProtocolTest, DirectResultsAndOutValuesComeBack)
{
    // Carries the results out of the worker thread, so that the expectations run on the main
    // thread once all calls are done.
    struct Answers {
        bool paused, localExcluded, localBase, remoteExcluded, remoteBase, backupped, preliminary, finished;
        qint64 count;
        QVariantMap attributes;
        QVariantList pending;
    };
    const Answers a = fromClient([&] {
        // The braces set the flags to false, so a true localBase or remoteBase can only have been
        // written through the pointer.
        Answers answers{};
        answers.paused = client.isPaused();
        answers.localExcluded = client.isLocalPathExcluded(QStringLiteral("/a/base"), &answers.localBase);
        answers.remoteExcluded = client.isRemotePathExcluded(QStringLiteral("/a"), &answers.remoteBase);
        answers.backupped = client.isPathBackupped(QStringLiteral("/a/f"));
        answers.preliminary = client.preliminiaryTaskIsDone();
        answers.finished = client.localsnapshotdidfinish();
        // The recorder does not look at the date when it answers, so the current time does no harm
        // here.
        answers.count = client.countVersionsForFileAtPath(QStringLiteral("/f"), QDateTime::currentDateTimeUtc());
        answers.attributes = client.attributeOfUploadingFile(QStringLiteral("/f"));
        answers.pending = client.allPendingOperations();
        return answers;
    });
    EXPECT_TRUE(a.paused);
    EXPECT_TRUE(a.localExcluded);
    EXPECT_TRUE(a.localBase);
    EXPECT_FALSE(a.remoteExcluded);
    EXPECT_TRUE(a.remoteBase);
    EXPECT_TRUE(a.backupped && a.preliminary && a.finished);
    EXPECT_EQ(a.count, 5'000'000'000);
    // Converted before comparing, so the check does not depend on which integer type the value has
    // after its trip over the bus.
    EXPECT_EQ(a.attributes.value("NSFileSize").toULongLong(), 12u);
    // Fatal on purpose, as at(0) below is out of range for an empty list.
    ASSERT_EQ(a.pending.size(), 1);
    EXPECT_EQ(a.pending.at(0).toMap().value("path").toString(), QStringLiteral("/a"));
}

TEST_F(QBackupXPCProtocolTest, RepliesCarryTheServiceAnswer)
{
    // The two status methods answer with different texts, so a call routed to the wrong one of
    // them fails here.
    EXPECT_EQ(replyOf<QVariantMap>([&](auto r) { client.getBackupStatus(r); }).value("status").toString(),
              QStringLiteral("qbackupdStatusIdle"));
    EXPECT_EQ(replyOf<QVariantMap>([&](auto r) { client.getBackupStatusforMenuBar(r); }).value("status").toString(),
              QStringLiteral("qbackupdStatusPause"));
    // This is the answer the recorder gives when it is not holding replies: 25 * 1024 * 1024 =
    // 26214400.
    EXPECT_EQ(replyOf<quint64>([&](auto r) { client.preferredChunkSize(r); }), 26214400u);
    EXPECT_EQ(replyOf<QString>([&](auto r) { client.remoteSnapshot(r); }), QStringLiteral("/t/temp_1"));
    EXPECT_EQ(replyOf<QString>([&](auto r) { client.cacheDir(r); }), QStringLiteral("/cache"));
    // Comparing with an empty string proves little by itself; that the answer came at all is
    // checked by the wait inside replyOf.
    EXPECT_EQ(replyOf<QString>([&](auto r) { client.uploadingDir(r); }), QString());
    EXPECT_EQ(replyOf<QVariantMap>([&](auto r) { client.allPathsInSync(r); }).value("/home/u").toString(),
              QStringLiteral("/home/u"));
    const QVariantMap info = replyOf<QVariantMap>([&](auto r) { client.remoteFileInfo(QStringLiteral("/a"), r); });
    EXPECT_EQ(info.value("NSFileSize").toULongLong(), 3u);
    EXPECT_EQ(info.value("path").toString(), QStringLiteral("/a"));
}

// A service may keep a reply and answer it later from another thread (after a
// slow request); the bus meanwhile serves other calls.
TEST_F(QBackupXPCProtocolTest, AReplyKeptForLaterIsSentWhenGivenWhileOtherCallsAreServed)
{
    // Has to come before the call, or the recorder would answer at once and there would be nothing
    // to hold.
    recorder.holdChunkSizeReplies();
    auto promise = std::make_shared<std::promise<quint64>>();
    auto answered = promise->get_future();
    client.preferredChunkSize([promise](const quint64& size) { promise->set_value(size); });
    qbackup_xpcProtocol::Reply<quint64> held;
    // Each poll runs the event loop, which lets the call arrive. The assignment inside the
    // condition keeps the reply as soon as one is there, and before that it just stores an empty
    // one.
    ASSERT_TRUE(platform::testing::waitUntil([&] { return bool(held = recorder.takeHeldChunkSizeReply()); }));

    EXPECT_TRUE(fromClient([&] { return client.isPaused(); })) << "the bus is free while a reply is held";

    // The reply is given from a thread other than the one that received the call. Joining ensures
    // it has been given before the wait below begins.
    std::thread([held] { held(4096); }).join();
    ASSERT_TRUE(platform::testing::waitUntil(
        [&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // 4096 differs from the recorder's usual 26214400, so this answer can only have come from the
    // held reply.
    EXPECT_EQ(answered.get(), 4096u);
}

// A kept reply the service drops unanswered ends the call with an error at
// once, rather than leaving the caller to wait out its time limit.
TEST_F(QBackupXPCProtocolTest, AKeptReplyDroppedUnansweredEndsTheCallWithAnError)
{
    recorder.holdChunkSizeReplies();
    // The call is built by hand because the client passes no error on to its callback, and this
    // test has to see the error message. It blocks, so it needs a thread of its own while the main
    // thread serves it.
    auto call = std::async(std::launch::async, [] {
        const QDBusMessage message = QDBusMessage::createMethodCall(
            kTestService, platform::busnames::objectPath(kTestService),
            platform::busnames::interfaceName(kTestService), QStringLiteral("preferredChunkSize"));
        // A connection of its own: a blocking call to this process's own name on its shared connection is refused.
        const QString name = QStringLiteral("dropped-reply-caller");
        // The limit of 120 seconds is far beyond what an immediate error needs, so the call does
        // not end through its own time-out first.
        QDBusMessage answer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                  .call(message, QDBus::Block, 120'000);
        QDBusConnection::disconnectFromBus(name);
        return answer;
    });
    // The reply taken here is a temporary that is destroyed as soon as the condition has been
    // evaluated, and that is the drop under test.
    ASSERT_TRUE(platform::testing::waitUntil([&] { return bool(recorder.takeHeldChunkSizeReply()); }));
    ASSERT_TRUE(platform::testing::waitUntil(
        [&] { return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const QDBusMessage answer = call.get();
    EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage);
    // A time-out would be an error message too, so the text is what shows that this one was sent
    // by the destructor of BusDeferredReply.
    EXPECT_EQ(answer.errorMessage(), QStringLiteral("The service gave no answer"));
}

// Works without the fixture: no service in this process has to answer, so the direct calls may
// block the main thread.
TEST(QBackupXPCClient, FailedCallsGiveEmptyAnswersAndNoReply)
{
    QBackupXPCClient client(QStringLiteral("com.veltranic.QuarnDrive-Vask.test.nobody"));
    // Starts as true because a client that cleared the out-value on failure would otherwise go
    // unnoticed.
    bool base = true;
    EXPECT_FALSE(client.isPaused());
    EXPECT_FALSE(client.isLocalPathExcluded(QStringLiteral("/a"), &base));
    EXPECT_TRUE(base) << "the out-value stays untouched on failure";
    EXPECT_EQ(client.countVersionsForFileAtPath(QStringLiteral("/a"), QDateTime::currentDateTimeUtc()), 0);
    // Atomic so that the callback may set it from another thread while this one polls it.
    std::atomic<bool> replied{false};
    client.getBackupStatus([&](const QVariantMap&) { replied = true; });
    // Waits the full 500 ms when all is well, and keeps the event loop running so that a wrongly
    // given reply has the chance to show up.
    EXPECT_FALSE(platform::testing::waitUntil([&] { return replied.load(); }, std::chrono::milliseconds(500)));
}
