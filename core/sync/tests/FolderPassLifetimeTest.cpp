// How long a folder's pass lives, and how long it holds its engine: an
// engine that ends while a pass compares the trees waits for that step and
// is not reached after it; a pass ends only after its transfers, even when
// its deletes end before the first transfer is made.
#include "FakeSyncDelegate.h"
#include "RecordingServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Op = QVSyncOperation;

const QDateTime kOldDate = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
constexpr auto kLimit = 20s;

// A gate one thread waits at until another opens it.
class Gate {
public:
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitOpen(std::chrono::milliseconds limit = kLimit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class FolderPassLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        delegate.root = folder.path();
    }

    void writeLocal(const QString& name, const QByteArray& content) const
    {
        QFile file(folder.path() + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A backup of the folder, with one item the server holds that is gone here.
    Op::Ptr backupPassWithADeletion()
    {
        delegate.remoteSnapshot.addItemAtPath(folder.path() + "/gone.txt",
                                              {{NSFileType, NSFileTypeRegular},
                                               {NSFileSize, qint64(3)},
                                               {NSFileModificationDate, kOldDate}});
        writeLocal("/kept.txt", "kept");
        auto pass = Op::create(Op::kTypeSync, Op::kDirectionUpload);
        pass->setPath(folder.path());
        pass->setAdditionalPath(folder.path());
        return pass;
    }

    qsizetype eventCount() const
    {
        const std::lock_guard lock(delegate.mutex);
        return delegate.events.size();
    }

    bool waitForEvent(const QString& callback, const QString& path) const
    {
        const QDeadlineTimer deadline(kLimit);
        while (!delegate.eventsNamed(callback).contains(path)) {
            if (deadline.hasExpired())
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    QTemporaryDir folder;
    std::shared_ptr<RecordingServer> server = std::make_shared<RecordingServer>();
    FakeSyncDelegate delegate{true};
};

// A service ending while a pass is inside its diff: the end waits until the
// pass has left the engine, and nothing of the pass reaches the engine
// after that; the pass itself ends, unsuccessful, without its transfers.
TEST_F(FolderPassLifetimeTest, AnEngineThatEndsWaitsForThePassInsideItsDiff)
{
    const Op::Ptr pass = backupPassWithADeletion();
    Gate inDiff;
    Gate release;
    delegate.onLocalSnapshot = [&](const QString&) {
        inDiff.open();
        release.waitOpen();
    };
    delegate.schedule(pass, server);
    ASSERT_TRUE(inDiff.waitOpen());

    std::future<bool> ended = std::async(std::launch::async, [&] { return delegate.endOperations(kLimit); });
    // The pass holds the engine: the end waits for it.
    EXPECT_EQ(ended.wait_for(200ms), std::future_status::timeout);
    const qsizetype completedBeforeRelease = delegate.eventsNamed("completed").size();
    release.open();
    ASSERT_EQ(ended.wait_for(kLimit), std::future_status::ready);
    EXPECT_TRUE(ended.get());

    // The rest of the pass ran without the engine.
    const qsizetype eventsAtEnd = eventCount();
    ASSERT_TRUE(pass->waitUntilFinished(kLimit));
    ASSERT_TRUE(FakeSyncDelegate::waitUntilReleased(pass));
    EXPECT_FALSE(pass->successful());
    EXPECT_EQ(eventCount(), eventsAtEnd);
    EXPECT_EQ(delegate.eventsNamed("completed").size(), completedBeforeRelease);
    EXPECT_TRUE(server->uploaded.isEmpty());
    EXPECT_TRUE(server->callsNamed("mark").isEmpty());
}

// A pass whose deletes end before its first transfer is made ends with its
// transfers, not with its deletes: until then it is not done, and the end
// of the pass (the status "Completed") is not written.
TEST_F(FolderPassLifetimeTest, APassEndsAfterItsTransfersWhenItsDeletesEndFirst)
{
    const Op::Ptr pass = backupPassWithADeletion();
    const QString gone = folder.path() + "/gone.txt";
    const QString kept = folder.path() + "/kept.txt";
    std::once_flag deletesOver;
    delegate.onSubmitted = [&] { std::call_once(deletesOver, [&] { ASSERT_TRUE(waitForEvent("completed", gone)); }); };
    delegate.schedule(pass, server);
    ASSERT_TRUE(pass->waitUntilFinished(kLimit));
    ASSERT_TRUE(delegate.waitUntilIdle());
    ASSERT_TRUE(FakeSyncDelegate::waitUntilReleased(pass));

    EXPECT_TRUE(pass->successful());
    EXPECT_EQ(server->uploaded, "kept");
    const QStringList completed = delegate.eventsNamed("completed");
    ASSERT_TRUE(completed.contains(kept));
    EXPECT_EQ(completed.last().toStdString(), folder.path().toStdString()) << qPrintable(completed.join(QLatin1Char('\n')));
}

} // namespace
