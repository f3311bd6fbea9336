#include "FsEventsTestSupport.h"

#include "platform/fsevents/InotifyEventDecoder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

using platform::FileSystemEvent;
using platform::InotifyEventDecoder;
using platform::testing::describe;
using platform::testing::eventsFor;
using platform::testing::hasEvent;
using platform::testing::writeFile;
using namespace std::chrono_literals;

namespace {

// A decoder on a real inotify descriptor whose records the test reads and
// feeds itself, with its own clock: rules that depend on time or on lost
// records are driven exactly, without a reader thread.
class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_GE(m_fd, 0);
        ASSERT_TRUE(QDir().mkpath(root()));
        m_decoder.watchRoots();
    }

    void TearDown() override { ::close(m_fd); }

    QString root() const { return m_dir.filePath("root"); }
    QString inRoot(const QString& relative) const { return root() + '/' + relative; }

    // Decodes every record the kernel has queued so far.
    void decodeQueued()
    {
        std::vector<char> buffer(64 * 1024);
        ssize_t length;
        while ((length = ::read(m_fd, buffer.data(), buffer.size())) > 0)
            m_decoder.decode(buffer.data(), size_t(length), m_now);
    }

    void inject(int wd, uint32_t mask)
    {
        inotify_event record {};
        record.wd = wd;
        record.mask = mask;
        m_decoder.decode(reinterpret_cast<const char*>(&record), sizeof record, m_now);
    }

    QTemporaryDir m_dir;
    int m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    InotifyEventDecoder::Clock::time_point m_now = InotifyEventDecoder::Clock::now();
    InotifyEventDecoder m_decoder{m_fd, {m_dir.filePath("root")}, nullptr};
};

TEST_F(DecoderTest, OverflowAsksForARescanAndWatchesFoldersMadeMeanwhile)
{
    // Records of this folder's creation are lost with the overflow.
    ASSERT_TRUE(QDir().mkpath(inRoot("unseen")));
    inject(-1, IN_Q_OVERFLOW);
    const auto batch = m_decoder.takeBatch();
    EXPECT_TRUE(hasEvent(batch, root(), FileSystemEvent::MustScanSubDirs)) << qPrintable(describe(batch));
    EXPECT_TRUE(m_decoder.watchTable().isWatched(inRoot("unseen")));
}

TEST_F(DecoderTest, ALostWatchAsksForARescanAndIsWatchedAgain)
{
    ASSERT_TRUE(QDir().mkpath(inRoot("sub")));
    decodeQueued();
    m_decoder.takeBatch();
    const int wd = m_decoder.watchTable().watchOf(inRoot("sub"));
    ASSERT_GE(wd, 0);
    // The kernel drops a watch and tells with IN_IGNORED.
    ASSERT_EQ(::inotify_rm_watch(m_fd, wd), 0);
    decodeQueued();
    const auto batch = m_decoder.takeBatch();
    EXPECT_TRUE(hasEvent(batch, inRoot("sub"), FileSystemEvent::MustScanSubDirs)) << qPrintable(describe(batch));
    EXPECT_TRUE(m_decoder.watchTable().isWatched(inRoot("sub")));
}

TEST_F(DecoderTest, UnpairedMoveBecomesARemovalAndKeepsItsPlace)
{
    const QString file = inRoot("file");
    writeFile(file);
    decodeQueued();
    m_decoder.takeBatch();

    ASSERT_TRUE(QFile::rename(file, m_dir.filePath("away")));
    writeFile(file, "new");
    decodeQueued();
    EXPECT_TRUE(m_decoder.takeBatch().isEmpty()) << "held until the move's partner can be ruled out";

    m_now += InotifyEventDecoder::kRenamePairingWait;
    m_decoder.expirePendingMoves(m_now);
    const auto batch = eventsFor(m_decoder.takeBatch(), file);
    ASSERT_GE(batch.size(), 2) << qPrintable(describe(batch));
    EXPECT_TRUE(batch[0].has(FileSystemEvent::Removed)) << qPrintable(describe(batch));
    EXPECT_TRUE(batch[1].has(FileSystemEvent::Created)) << qPrintable(describe(batch));
}

TEST_F(DecoderTest, EventsBeforeAPendingMoveAreNotHeldBack)
{
    writeFile(inRoot("first"));
    writeFile(inRoot("moving"));
    decodeQueued();
    m_decoder.takeBatch();

    writeFile(inRoot("early"));
    ASSERT_TRUE(QFile::rename(inRoot("moving"), m_dir.filePath("moved")));
    decodeQueued();
    const auto batch = m_decoder.takeBatch();
    EXPECT_TRUE(hasEvent(batch, inRoot("early"), FileSystemEvent::Created)) << qPrintable(describe(batch));
    EXPECT_TRUE(eventsFor(batch, inRoot("moving")).isEmpty());
    EXPECT_TRUE(m_decoder.hasEvents());
}

TEST_F(DecoderTest, TruncatedRecordsAreIgnored)
{
    inotify_event record {};
    record.wd = -1;
    record.mask = IN_Q_OVERFLOW;
    record.len = 64; // announces a name that is not there
    m_decoder.decode(reinterpret_cast<const char*>(&record), sizeof record, m_now);
    EXPECT_FALSE(m_decoder.hasEvents());
}

} // namespace
