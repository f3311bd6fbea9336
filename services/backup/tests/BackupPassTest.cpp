/*
 * Checks the pause calculation of BackupPass on its own, then its runners against a fake engine.
 * The fixture's callbacks log backups and sleeps under one mutex, because runners call them from
 * their own threads while the test thread polls the logs. The sleep callback steers a test: it
 * resumes a suspended engine, skips short waits and decides at a long one whether the runner makes
 * another pass. Hooks such as atPause must therefore be set before a pass is started.
 */
#include "services/backup/BackupPass.h"
#include "services/backup/QBackupStatusStore.h"
#include "services/backup/QNeoBackupDConfig.h"
#include "services/backup/tests/FakeBackupEngine.h"

#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"
#include "platform/bus/tests/EventLoopWait.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(BackupPassPause, FollowsBaseTimeSetSizeAndUploadShare)
{
    struct Case {
        quint64 base;
        qint64 scanned, uploaded;
        quint64 pause;
    };
    // With a base of 900, 100001 scanned double the pause to 1800 and 1000001 triple it to 2700,
    // yet a base of 901 stays 901 even at 200000. Uploading as many as were scanned, or more,
    // drops the pause to 0: 10 of 10 gives 0, 9 of 10 the full 900. With nothing scanned, 5
    // uploaded still leave 900.
    const Case cases[] = {
        {900, 0, 5, 900},          {900, 100001, 0, 1800}, {900, 1000001, 0, 2700}, {901, 200000, 0, 901},
        {900, 10, 10, 0},          {900, 10, 19, 0},       {900, 10, 9, 900},       {900, 10, 25, 0},
        {60, 100001, 100001, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackupPass::pauseSeconds(c.base, c.scanned, c.uploaded), c.pause)
            << c.base << " " << c.scanned << " " << c.uploaded;
}

namespace {

// A pass over a fake engine; short waits return at once, long ones (the
// pause between passes) wait until the pass is stopped.
class BackupPassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Network sets repeat and local ones run once, so a /net/ path keeps its runner alive and
        // a /data/ path does not. The two upload limits differ, 10 and 2, so a test can tell which
        // one reached the engine.
        platform::SettingsDomain(platform::kQuarnDomain).update([](QVariantMap& d) {
            d["QBackupD"] = QVariantMap{{"loopPathsInDevices", false}, {"loopPathsInNetworkDevices", true},
                                        {"maxParallelUpload", qint64(10)}, {"override-upload", qint64(2)}};
        });
        config = std::make_unique<QNeoBackupDConfig>(QNeoBackupDConfig::Dependencies());
        BackupPass::Dependencies d;
        d.engine = [this] { return engine; };
        d.config = config.get();
        d.status = &status;
        d.backupPath = [this](const QString& path, const QString& session) {
            QMutexLocker l(&mutex);
            backups << path + " " + session;
        };
        d.isNetworkPath = [](const QString& path) { return path.startsWith("/net/"); };
        d.lastBackupSetPath = [](const QString& path) { return std::optional<QString>(path); };
        d.sleep = [this](std::chrono::milliseconds duration) {
            {
                // The lock ends with this block: atPause handlers and backupsSoFar() take the same
                // non-recursive mutex, so holding it any longer would deadlock the runner.
                QMutexLocker l(&mutex);
                sleeps << duration.count();
            }
            if (duration == BackupPass::kSuspendedRecheck)
                engine->resume();
            if (duration < 60s)
                return true;
            if (atPause)
                return atPause();
            // Fast pauses: two passes, then the runner is told to stop.
            return fastPauses ? backupsSoFar().size() < 2 : pass->sleepUnlessStopped(duration);
        };
        d.newSessionId = [this] { return QString::number(++sessions); };
        d.isBackupSet = [this](const QString& path) {
            QMutexLocker l(&mutex);
            return sets.contains(path);
        };
        pass = std::make_unique<BackupPass>(std::move(d));
    }

    QStringList backupsSoFar()
    {
        QMutexLocker l(&mutex);
        return backups;
    }

    platform::testing::TemporaryHome home;
    std::unique_ptr<QNeoBackupDConfig> config;
    QBackupStatusStore status;
    std::shared_ptr<FakeBackupEngine> engine = std::make_shared<FakeBackupEngine>();
    std::atomic<int> sessions{0};
    std::atomic<bool> fastPauses{false};
    // Run at each pause between passes instead of the default; false ends the runner.
    std::function<bool()> atPause;
    QStringList sets{"/data/HIPAA files", "/data/plain", "/net/share", "/net/other"};
    QMutex mutex;
    QStringList backups;
    QList<qint64> sleeps;
    // Declared last and so destroyed first, while the config, status, engine, mutex and logs its
    // callbacks use still exist.
    std::unique_ptr<BackupPass> pass;
};

} // namespace

TEST_F(BackupPassTest, LocalSetsWithoutLoopAreBackedUpOnceInOrder)
{
    pass->runBackupPass({"/data/HIPAA files", "/data/plain"});
    ASSERT_TRUE(platform::testing::waitUntil([&] { return pass->runningPaths().isEmpty() && backupsSoFar().size() == 2; }));
    EXPECT_EQ(backupsSoFar(), (QStringList{"/data/HIPAA files 1", "/data/plain 1"}));
    EXPECT_EQ(engine->parallel, (QList<qint64>{2, 10}));
    EXPECT_EQ(engine->skipScans, (QList<bool>{false, false}));
    EXPECT_EQ(status.getBackupSets(), (QStringList{"/data/HIPAA files", "/data/plain"}));
}

TEST_F(BackupPassTest, NetworkSetsLoopAndLaterPassesTrustTheirLastScan)
{
    engine->suspend();
    pass->runBackupPass({"/net/share"});
    // The runner waits out the suspension, backs up, then pauses the base time.
    ASSERT_TRUE(platform::testing::waitUntil([&] {
        QMutexLocker l(&mutex);
        // 900 s in milliseconds. The callback logs the duration before it blocks in
        // sleepUnlessStopped(), so the runner is still alive for the second hand-off below.
        return sleeps.contains(900'000);
    }));
    EXPECT_EQ(backupsSoFar(), QStringList{"/net/share 1"});
    EXPECT_EQ(engine->skipScans, QList<bool>{false});

    // A second hand-off of the same path while its runner lives starts no other runner.
    pass->runBackupPass({"/net/share"});
    EXPECT_EQ(pass->runningPaths(), QStringList{"/net/share"});
    pass->stop();
    EXPECT_TRUE(pass->runningPaths().isEmpty());
    EXPECT_EQ(backupsSoFar().size(), 1);
    // Taken only after the last backupsSoFar() call, which locks the same mutex.
    QMutexLocker l(&mutex);
    EXPECT_EQ(sleeps.mid(0, 3), (QList<qint64>{2000, 5000, 1000}));
}

TEST_F(BackupPassTest, LaterPassesTrustTheLastScanOfAKnownSet)
{
    // At the first long pause one backup is logged, 1 < 2, so the runner goes on; at the second
    // there are two and the callback returns false, which ends it.
    fastPauses = true;
    pass->runBackupPass({"/net/share"});
    ASSERT_TRUE(platform::testing::waitUntil([&] { return pass->runningPaths().isEmpty() && backupsSoFar().size() == 2; }));
    EXPECT_EQ(backupsSoFar(), (QStringList{"/net/share 1", "/net/share 2"}));
    EXPECT_EQ(engine->skipScans, (QList<bool>{false, true}));
}

TEST_F(BackupPassTest, SetsRemovedFromTheBackupLeaveTheLoopAndARunnerWithNoneEnds)
{
    std::atomic<int> pauses{0};
    atPause = [&] {
        QMutexLocker l(&mutex);
        // The first pause drops /net/share, leaving only /net/other for the second pass; the
        // second pause drops that too, and the runner ends although the callback still returns
        // true.
        sets.removeAll(++pauses == 1 ? "/net/share" : "/net/other");
        return true;
    };
    pass->runBackupPass({"/net/share", "/net/other"});
    ASSERT_TRUE(platform::testing::waitUntil([&] { return pass->runningPaths().isEmpty() && backupsSoFar().size() == 3; }));
    EXPECT_EQ(backupsSoFar(), (QStringList{"/net/share 1", "/net/other 1", "/net/other 2"}));
    EXPECT_EQ(pauses, 2);

    // Added again: the path gets a runner of its own.
    {
        QMutexLocker l(&mutex);
        sets << "/net/share";
    }
    atPause = [] { return false; };
    pass->joinRepeatedPasses({"/net/share"});
    EXPECT_TRUE(platform::testing::waitUntil([&] { return backupsSoFar().size() == 4; }));
    // Sessions 1 and 2 served the first runner's backups; the 4 here means number 3 was drawn
    // without a backup made under it.
    EXPECT_EQ(backupsSoFar().value(3), "/net/share 4");
}

TEST_F(BackupPassTest, OnlyLoopingGroupsAreJoined)
{
    // Here network sets loop and local ones do not: only the network set gets a runner.
    atPause = [] { return false; };
    pass->joinRepeatedPasses({"/data/plain", "/net/share"});
    ASSERT_TRUE(platform::testing::waitUntil([&] { return !backupsSoFar().isEmpty(); }));
    pass->stop(); // waits for every thread of the pass
    EXPECT_EQ(backupsSoFar(), QStringList{"/net/share 1"});
}
