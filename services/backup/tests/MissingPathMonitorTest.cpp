/*
 * Checks when MissingPathMonitor reports a backed-up path as missing and what it does when the
 * path returns, with a scripted set of existing paths and a clock moved by hand. runAfter()
 * advances the clock and runs one check; backup passes and user notices land in events, server
 * calls in posts. The tests read events right after the check but wait for posts.
 */
#include "services/backup/MissingPathMonitor.h"

#include "platform/bus/tests/EventLoopWait.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// A monitor over a scripted world: paths that exist, a clock moved by hand.
class MonitorTest : public ::testing::Test {
protected:
    MonitorTest()
    {
        MissingPathMonitor::Dependencies d;
        d.backuppedPaths = [this] { return backupped; };
        d.exists = [this](const QString& p) { return present.contains(p); };
        d.now = [this] { return now; };
        d.runBackupPass = [this](const QString& p) { QMutexLocker l(&mutex); events << "backup " + p; };
        d.notifyUser = [this](const QString& t, const QString& text) { QMutexLocker l(&mutex); events << t + ": " + text; };
        d.post = [this](const QString& r, const QStringList& p) { QMutexLocker l(&mutex); posts << r + " " + p.join(','); };
        monitor = std::make_unique<MissingPathMonitor>(d);
    }

    void runAfter(int seconds)
    {
        now = now.addSecs(seconds);
        monitor->checkBackuppedPathsExistence();
    }
    QStringList postsSoFar()
    {
        QMutexLocker l(&mutex);
        return posts;
    }
    QStringList eventsSoFar()
    {
        QMutexLocker l(&mutex);
        return events;
    }

    QStringList backupped{"/mnt/disk/a", "/mnt/disk/b", "/home/u"};
    // Both paths under /mnt/disk are missing from the first check on.
    QSet<QString> present{"/home/u"};
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    QMutex mutex;
    QStringList events, posts;
    std::unique_ptr<MissingPathMonitor> monitor;
};

} // namespace

// The first check, at 0 s, notes the paths as missing. At 60 s nothing is reported, at 61 s both
// paths go out in one notice and one post, and at 661 s the notice is not repeated.
TEST_F(MonitorTest, AMissingPathIsReportedOnceAfterMoreThanAMinute)
{
    runAfter(0);
    EXPECT_EQ(monitor->notFoundBackuppedPaths().keys(), (QStringList{"/mnt/disk/a", "/mnt/disk/b"}));
    runAfter(60);
    EXPECT_TRUE(eventsSoFar().isEmpty()) << "exactly a minute is not more than a minute";
    runAfter(1);
    EXPECT_EQ(eventsSoFar(), QStringList{"Backupped Path not found: /mnt/disk/a\n/mnt/disk/b\n"});
    ASSERT_TRUE(platform::testing::waitUntil([&] { return postsSoFar().size() == 1; }));
    EXPECT_EQ(postsSoFar(), QStringList{"api/2/notifications /mnt/disk/a,/mnt/disk/b"});
    runAfter(600);
    EXPECT_EQ(eventsSoFar().size(), 1);
}

// The path is back 35 s after it was first seen missing, under the minute, so no "not found"
// notice comes first. The backup pass has to start before the user is told.
TEST_F(MonitorTest, APathThatComesBackIsBackedUpBeforeItIsReported)
{
    runAfter(0);
    runAfter(30);
    present << "/mnt/disk/a";
    runAfter(5);
    EXPECT_EQ(eventsSoFar(), (QStringList{"backup /mnt/disk/a", "Backupped path online: /mnt/disk/a"}));
    ASSERT_TRUE(platform::testing::waitUntil([&] { return postsSoFar().size() == 1; }));
    EXPECT_EQ(postsSoFar(), QStringList{"api/2/notifications_online /mnt/disk/a"});
    EXPECT_EQ(monitor->notFoundBackuppedPaths().keys(), QStringList{"/mnt/disk/b"});
}

// No check is called by hand here, so /gone can be found only by the monitor's own run. The paths
// are set before start() because the dependencies read them without the mutex.
TEST_F(MonitorTest, RunsOnItsOwnQueueWithoutTheMainThread)
{
    present << "/mnt/disk/a" << "/mnt/disk/b";
    backupped << "/gone";
    monitor->start();
    ASSERT_TRUE(platform::testing::waitUntil([&] { return monitor->notFoundBackuppedPaths().contains("/gone"); }));
}
