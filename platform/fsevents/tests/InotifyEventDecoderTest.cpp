#include "FsEventsTestSupport.h"

#include "platform/fsevents/InotifyEventDecoder.h"
#include "platform/fsevents/OwnWriteMarks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileSystemEvent;
using platform::InotifyEventDecoder;
using platform::OwnWriteMarks;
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
    std::shared_ptr<OwnWriteMarks> m_marks = std::make_shared<OwnWriteMarks>([this] { return m_now; });
    InotifyEventDecoder m_decoder{m_fd, {m_dir.filePath("root")}, m_marks};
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

// ---- Folders replaced or renamed before their records are read --------------------------------

// Changes made one after the other before the reader gets to their records
// (a loaded machine, or an engine that moves a folder to the Trash and makes
// it again at once): the folder at the probed path is watched all the same.
struct FolderChangeCase {
    const char* name;
    std::function<void(const QString& root, const QString& outside)> change;
    const char* probed; // a folder below the root that must be watched afterwards
};

void makeFolder(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path));
}

void renameItem(const QString& from, const QString& to)
{
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
}

TEST_F(DecoderTest, AFolderChangedBeforeItsRecordsAreReadIsStillWatched)
{
    const std::vector<FolderChangeCase> cases{
        {"moved out and made again at once",
         [](const QString& root, const QString& outside) {
             renameItem(root + "/P", outside);
             makeFolder(root + "/P/S");
         },
         "P/S"},
        {"made and renamed at once",
         [](const QString& root, const QString&) {
             makeFolder(root + "/N/S");
             renameItem(root + "/N", root + "/R");
         },
         "R/S"},
        {"moved out, made again and renamed at once",
         [](const QString& root, const QString& outside) {
             renameItem(root + "/P", outside);
             makeFolder(root + "/P");
             renameItem(root + "/P", root + "/Q");
         },
         "Q"},
    };
    int number = 0;
    for (const FolderChangeCase& folderCase : cases) {
        SCOPED_TRACE(folderCase.name);
        const QString caseRoot = inRoot(QStringLiteral("case %1").arg(++number));
        makeFolder(caseRoot + "/P");
        decodeQueued();
        m_decoder.takeBatch();

        folderCase.change(caseRoot, m_dir.filePath(QStringLiteral("away %1").arg(number)));
        decodeQueued();
        m_now += InotifyEventDecoder::kRenamePairingWait;
        m_decoder.expirePendingMoves(m_now);
        m_decoder.takeBatch();

        const QString probe = caseRoot + '/' + QString::fromUtf8(folderCase.probed) + "/new file";
        writeFile(probe);
        decodeQueued();
        const auto batch = m_decoder.takeBatch();
        EXPECT_TRUE(hasEvent(batch, probe, FileSystemEvent::Created)) << qPrintable(describe(batch));
    }
}

// ---- The engine's own changes ----------------------------------------------------------------

// An item the engine changes, the file its download collects into, and a file
// outside the watched tree.
struct Item {
    QString path;
    QString partial;
    QString probe;
};
using Step = std::function<void(const Item&)>;

struct OwnChangeCase {
    const char* name;
    Step before;
    OwnWriteMarks::Covers covers;
    Step engine; // under a guard of the item and its partial file
    Step user;   // after the guard has ended, before any event is read
    std::chrono::seconds readAfter; // from the end of the guard
    FileSystemEvent::Flags reported; // none: nothing about the item is reported
};

constexpr std::chrono::seconds kReadAtOnce{0};
// Later than any grace a time window could give, within the time a state is kept.
constexpr auto kReadLate = std::chrono::seconds(30);
static_assert(kReadLate < OwnWriteMarks::kKeepFor);
constexpr time_t kServerTime = 1600000000;

QByteArray nameOf(const QString& path)
{
    return QFile::encodeName(path);
}

struct stat statOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(nameOf(path).constData(), &info), 0) << qPrintable(path);
    return info;
}

void setModificationTime(const QString& path, const struct timespec& time)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, nameOf(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

bool isLater(const struct timespec& time, const struct timespec& than)
{
    return time.tv_sec > than.tv_sec || (time.tv_sec == than.tv_sec && time.tv_nsec > than.tv_nsec);
}

// Written into its partial file, renamed into place, given the server's time.
void download(const Item& item)
{
    writeFile(item.partial, "from the server");
    ASSERT_EQ(::rename(nameOf(item.partial).constData(), nameOf(item.path).constData()), 0);
    setModificationTime(item.path, {kServerTime, 0});
}

// An edit in place that keeps the size and the modification time to the
// nanosecond: only the change time tells. It comes later than the engine's
// change, as a person's does: once the file system's clock has moved past it.
void editKeepingSizeAndTimes(const Item& item)
{
    const struct stat before = statOf(item.path);
    do
        writeFile(item.probe);
    while (!isLater(statOf(item.probe).st_ctim, before.st_ctim));
    QFile file(item.path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray contents = file.readAll();
    std::reverse(contents.begin(), contents.end());
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(contents), contents.size());
    file.close();
    setModificationTime(item.path, before.st_mtim);
    ASSERT_EQ(statOf(item.path).st_size, before.st_size);
    ASSERT_EQ(statOf(item.path).st_ino, before.st_ino);
}

void remove(const Item& item)
{
    ASSERT_TRUE(QFile::remove(item.path));
}

TEST_F(DecoderTest, OwnChangesAreDroppedOnlyWhileTheItemIsAsTheEngineLeftIt)
{
    using Covers = OwnWriteMarks::Covers;
    const Step writeItem = [](const Item& item) { writeFile(item.path); };
    const Step writePartial = [](const Item& item) { writeFile(item.partial); };
    const Step renameOnto = [](const Item& item) {
        ASSERT_EQ(::rename(nameOf(item.partial).constData(), nameOf(item.path).constData()), 0);
    };
    using Event = FileSystemEvent;
    const std::vector<OwnChangeCase> cases{
        {"a download nobody touches", nullptr, Covers::Writes, download, nullptr, kReadAtOnce, {}},
        {"a download nobody touches, read late", nullptr, Covers::Writes, download, nullptr, kReadLate, {}},
        {"a download edited at once", nullptr, Covers::Writes, download, editKeepingSizeAndTimes, kReadAtOnce, Event::Modified},
        {"a download removed at once", nullptr, Covers::Writes, download, remove, kReadAtOnce, Event::Removed},
        {"a rename edited at once", writePartial, Covers::Writes, renameOnto, editKeepingSizeAndTimes, kReadAtOnce, Event::Modified},
        {"the engine's removal, read late", writeItem, Covers::WritesAndRemovals, remove, nullptr, kReadLate, {}},
        {"a removal by a guard of writes", writeItem, Covers::Writes, remove, nullptr, kReadAtOnce, Event::Removed},
    };
    int number = 0;
    for (const OwnChangeCase& change : cases) {
        SCOPED_TRACE(change.name);
        const QString path = inRoot(QStringLiteral("item %1").arg(++number));
        const Item item{path, path + ".partial", m_dir.filePath("probe")};
        if (change.before)
            change.before(item);
        decodeQueued();
        m_decoder.takeBatch();
        {
            const OwnWriteMarks::Guard guard(*m_marks, {item.path, item.partial}, change.covers);
            change.engine(item);
        }
        if (change.user)
            change.user(item);
        m_now += change.readAfter;
        decodeQueued();
        const auto batch = m_decoder.takeBatch();
        if (change.reported) {
            EXPECT_TRUE(hasEvent(batch, item.path, change.reported)) << qPrintable(describe(batch));
        } else {
            EXPECT_TRUE(eventsFor(batch, item.path).isEmpty()) << qPrintable(describe(batch));
            EXPECT_TRUE(eventsFor(batch, item.partial).isEmpty()) << qPrintable(describe(batch));
        }
    }
}

// The engine moves a folder out of the tree (to the Trash) and makes it
// again at once, before the move is known to leave the tree: the move is
// still its own, judged when its record was read.
TEST_F(DecoderTest, AFolderTheEngineMovesAwayStaysItsOwnWhenMadeAgainAtOnce)
{
    const QString folder = inRoot("P");
    ASSERT_TRUE(QDir().mkpath(folder));
    decodeQueued();
    m_decoder.takeBatch();
    {
        const OwnWriteMarks::Guard guard(*m_marks, {folder}, OwnWriteMarks::Covers::WritesAndRemovals);
        renameItem(folder, m_dir.filePath("Trash"));
    }
    decodeQueued();
    makeFolder(folder);
    m_now += InotifyEventDecoder::kRenamePairingWait;
    m_decoder.expirePendingMoves(m_now);
    const auto batch = m_decoder.takeBatch();
    EXPECT_FALSE(hasEvent(batch, folder, FileSystemEvent::Removed)) << qPrintable(describe(batch));
}

} // namespace
