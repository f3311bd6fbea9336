/*
 * Runs a FileSystemEventStream on a real temporary folder, changes files in it and checks which
 * events come out. The fixture's stream hands its batches to m_collector, and a test blocks in
 * expectEvent until the wanted event has been collected, since delivery lags behind the change.
 * Two tests, about batches and merged writes, switch to manual time before they start the stream
 * and close its windows themselves. To show that something is not reported, a test first waits for
 * an event made later and then looks through what has arrived.
 */
#include "FsEventsTestSupport.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/fsevents/FileSystemEventStream.h"
#include "platform/fsevents/OwnWriteMarks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using platform::FileSystemEvent;
using platform::FileSystemEventStream;
using platform::OwnWriteMarks;
using platform::testing::EventCollector;
using platform::testing::describe;
using platform::testing::eventsFor;
using platform::testing::hasEvent;
using platform::testing::writeFile;
using namespace std::chrono_literals;

namespace {

// Keeps the tests on real time quick; writes made close together may still fall into different
// batches.
constexpr auto kTestLatency = 30ms;
// For the tests that need a few writes to fall into one window: they run the
// window on manual time, so it closes only when the test moves the time on.
constexpr auto kBatchWindow = FileSystemEventStream::kDefaultLatency;
// How long a test lets the reader notice a move of the manual time before it
// moves it again: the reader looks at the time at least once a retry interval.
constexpr auto kWindowStep = FileSystemEventStream::kRetryInterval * 2;

// A watched folder `tree` and an unwatched neighbour `outside`, with a stream
// on the tree that collects its batches.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(tree()));
        ASSERT_TRUE(QDir().mkpath(outside()));
    }

    void TearDown() override
    {
        // The stream goes first, while the collector its callback fills is still alive and before
        // the time mode changes under it. The mode is shared by the whole process, so it is put
        // back here for the next test.
        m_stream.reset();
        platform::DispatchQueue::setManualTime(false);
    }

    // The batching window runs on the dispatch layer's time: by hand from now on.
    static void useManualTime() { platform::DispatchQueue::setManualTime(true); }

    // Moves the manual time on a window at a time until the event has come.
    // Everything written before the first move is in the kernel's queue by
    // then, and the reader drains that queue before it closes a window, so
    // how many moves it takes does not change what one batch holds.
    ::testing::AssertionResult closeWindowsUntil(const QString& path, FileSystemEvent::Flags flags)
    {
        // Real time, twice the collector's 5 seconds: it bounds the loop however far the manual
        // time has been moved.
        const QDeadlineTimer deadline(platform::testing::EventCollector::kDeadline * 2);
        const auto arrived = [&](const QList<FileSystemEvent>& events) { return hasEvent(events, path, flags); };
        do {
            platform::DispatchQueue::advanceTime(kBatchWindow);
            if (m_collector.waitFor(arrived, kWindowStep))
                return ::testing::AssertionSuccess();
        } while (!deadline.hasExpired());
        // Waits once more, without moving the time, and on failure gives the text that lists what
        // did arrive.
        return expectEvent(path, flags);
    }

    void startStream(std::chrono::milliseconds latency = kTestLatency)
    {
        m_stream = std::make_unique<FileSystemEventStream>(
            QStringList{tree()}, [this](const auto& batch) { m_collector.add(batch); }, latency);
        // Handed over before start(), so that the marks are in place for the first event read. The
        // tests guard paths on this same instance.
        m_stream->setOwnWriteMarks(m_marks);
        ASSERT_FALSE(m_stream->start());
    }

    QString tree() const { return m_dir.filePath("tree"); }
    QString outside() const { return m_dir.filePath("outside"); }
    QString inTree(const QString& relative) const { return tree() + '/' + relative; }

    ::testing::AssertionResult expectEvent(const QString& path, FileSystemEvent::Flags flags)
    {
        // Looks at everything collected since the last clear(), so an event that came before this
        // call counts as well.
        if (m_collector.waitForEvent(path, flags))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "no " << qPrintable((FileSystemEvent{path, {}, flags}).describe()) << " in\n"
            << qPrintable(describe(m_collector.events()));
    }

    // Members are destroyed in reverse order: the stream before the collector it delivers to, and
    // the folder last.
    QTemporaryDir m_dir;
    std::shared_ptr<OwnWriteMarks> m_marks = std::make_shared<OwnWriteMarks>();
    EventCollector m_collector;
    std::unique_ptr<FileSystemEventStream> m_stream;
};

TEST_F(StreamTest, ReportsCreateModifyRemoveOfAFile)
{
    startStream();
    const QString file = inTree("report.txt");
    writeFile(file);
    EXPECT_TRUE(expectEvent(file, FileSystemEvent::Created | FileSystemEvent::IsFile));
    // The file exists by now, so this gives a modification and not a second creation. Waiting for
    // each event before the next change keeps the three changes out of one window.
    writeFile(file, "longer contents");
    EXPECT_TRUE(expectEvent(file, FileSystemEvent::Modified | FileSystemEvent::IsFile));
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_TRUE(expectEvent(file, FileSystemEvent::Removed));
}

TEST_F(StreamTest, ReportsAttributeChangesAndSymlinksAsSuch)
{
    const QString file = inTree("mode.txt");
    // Written before the stream starts, so that its creation is not among the events.
    writeFile(file);
    startStream();
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner));
    EXPECT_TRUE(expectEvent(file, FileSystemEvent::AttributeChanged | FileSystemEvent::IsFile));
    const QString link = inTree("link");
    // The target is a folder: a stream that looked through the link would call it a directory, so
    // IsSymlink shows that the link itself is judged.
    ASSERT_TRUE(QFile::link(outside(), link));
    EXPECT_TRUE(expectEvent(link, FileSystemEvent::Created | FileSystemEvent::IsSymlink));
}

TEST_F(StreamTest, RenameInsideTheTreeIsOneEventWithBothPaths)
{
    const QString from = inTree("old.txt");
    const QString to = inTree("new.txt");
    writeFile(from);
    startStream();
    ASSERT_TRUE(QFile::rename(from, to));
    EXPECT_TRUE(expectEvent(to, FileSystemEvent::Renamed | FileSystemEvent::IsFile));
    // eventsFor matches old paths too, so a separate removal of old.txt would be counted here; a
    // size of 1 means that the rename alone tells of it.
    const auto related = eventsFor(m_collector.events(), from);
    ASSERT_EQ(related.size(), 1) << qPrintable(describe(m_collector.events()));
    EXPECT_EQ(related.first().oldPath, from);
    EXPECT_EQ(related.first().path, to);
}

TEST_F(StreamTest, MovesAcrossTheTreeBoundaryAreRemovalsAndCreations)
{
    const QString leaving = inTree("leaving.txt");
    writeFile(leaving);
    const QString arrivingFolder = outside() + "/arriving";
    ASSERT_TRUE(QDir().mkpath(arrivingFolder + "/inner"));
    // Written while the folder is still outside, where nothing is watched, so the event for
    // deep.txt can only come from a scan after the move.
    writeFile(arrivingFolder + "/inner/deep.txt");
    startStream();

    // Only one end of this rename lies in the watched tree, so there is no partner to pair it with
    // and it has to become a removal.
    ASSERT_TRUE(QFile::rename(leaving, outside() + "/left.txt"));
    EXPECT_TRUE(expectEvent(leaving, FileSystemEvent::Removed | FileSystemEvent::IsFile));

    // A folder moved in is scanned, and watched from then on.
    const QString arrived = inTree("arrived");
    ASSERT_TRUE(QDir().rename(arrivingFolder, arrived));
    EXPECT_TRUE(expectEvent(arrived, FileSystemEvent::Created | FileSystemEvent::IsDirectory));
    EXPECT_TRUE(expectEvent(arrived + "/inner/deep.txt", FileSystemEvent::Created));
    writeFile(arrived + "/inner/later.txt");
    EXPECT_TRUE(expectEvent(arrived + "/inner/later.txt", FileSystemEvent::Created));
}

TEST_F(StreamTest, NestedFoldersCreatedQuicklyAreAllReported)
{
    startStream();
    // An inotify watch covers one folder and not those below it, so the inner folders and the file
    // may be made before their parents are watched.
    ASSERT_TRUE(QDir().mkpath(inTree("a/b/c")));
    writeFile(inTree("a/b/c/file.txt"));
    for (const char* folder : {"a", "a/b", "a/b/c"})
        EXPECT_TRUE(expectEvent(inTree(folder), FileSystemEvent::Created | FileSystemEvent::IsDirectory));
    EXPECT_TRUE(expectEvent(inTree("a/b/c/file.txt"), FileSystemEvent::Created | FileSystemEvent::IsFile));
    // Whether the file was found by the scan or by its watch, it is reported once.
    const auto fileEvents = eventsFor(m_collector.events(), inTree("a/b/c/file.txt"));
    // Only creations are counted, because writing the contents may add a modification of the same
    // file.
    EXPECT_EQ(std::count_if(fileEvents.cbegin(), fileEvents.cend(),
                            [](const auto& e) { return e.has(FileSystemEvent::Created); }),
              1)
        << qPrintable(describe(fileEvents));
}

TEST_F(StreamTest, RemovedFolderIsReportedAndANewOneOfTheSameNameWatched)
{
    ASSERT_TRUE(QDir().mkpath(inTree("gone/sub")));
    writeFile(inTree("gone/sub/file.txt"));
    startStream();
    ASSERT_TRUE(QDir(inTree("gone")).removeRecursively());
    EXPECT_TRUE(expectEvent(inTree("gone/sub/file.txt"), FileSystemEvent::Removed));
    EXPECT_TRUE(expectEvent(inTree("gone"), FileSystemEvent::Removed | FileSystemEvent::IsDirectory));

    // A watch belongs to the folder it was set on, not to its path, so the old ones cannot serve
    // these new folders.
    ASSERT_TRUE(QDir().mkpath(inTree("gone/sub")));
    writeFile(inTree("gone/sub/again.txt"));
    EXPECT_TRUE(expectEvent(inTree("gone/sub/again.txt"), FileSystemEvent::Created));
}

TEST_F(StreamTest, RenamedFolderIsWatchedUnderItsNewPath)
{
    ASSERT_TRUE(QDir().mkpath(inTree("before/sub")));
    startStream();
    // The kernel sends no record for `sub`, although its path changes too. Its watch goes on
    // working, so the stream has to correct the path it keeps for it, or the file below would be
    // reported under `before`.
    ASSERT_TRUE(QDir().rename(inTree("before"), inTree("after")));
    EXPECT_TRUE(expectEvent(inTree("after"), FileSystemEvent::Renamed | FileSystemEvent::IsDirectory));
    writeFile(inTree("after/sub/file.txt"));
    EXPECT_TRUE(expectEvent(inTree("after/sub/file.txt"), FileSystemEvent::Created));
    EXPECT_TRUE(eventsFor(m_collector.events(), inTree("before/sub/file.txt")).isEmpty());
}

TEST_F(StreamTest, OwnWriteMarksSuppressExactlyTheirPaths)
{
    startStream();
    const QString ours = inTree("download");
    // Only one letter longer than `ours`, so marks that matched by prefix would swallow its event.
    const QString theirs = inTree("downloads");
    {
        OwnWriteMarks::Guard guard(*m_marks, {ours, inTree("restored")});
        writeFile(inTree("restored"));
        writeFile(ours);
        writeFile(theirs);
    }
    // A rename the engine makes of its own temporary file onto a guarded path.
    writeFile(inTree("partial"));
    {
        // The rename touches both names, so both are guarded.
        OwnWriteMarks::Guard guard(*m_marks, {inTree("partial"), inTree("final")});
        ASSERT_TRUE(QFile::rename(inTree("partial"), inTree("final")));
    }
    // Unguarded and written last: once its event has come, those of the earlier changes have had
    // their turn.
    writeFile(inTree("marker"));

    EXPECT_TRUE(expectEvent(inTree("marker"), FileSystemEvent::Created));
    const auto events = m_collector.events();
    EXPECT_TRUE(hasEvent(events, theirs, FileSystemEvent::Created)) << qPrintable(describe(events));
    // `partial` is left out because it was written before its guard: whether its creation is
    // reported depends on when that event is read.
    for (const char* name : {"download", "restored", "final"})
        EXPECT_TRUE(eventsFor(events, inTree(name)).isEmpty()) << name << "\n" << qPrintable(describe(events));
}

// The user removes a file the moment its download has written it: the
// download's marks must not swallow that removal.
TEST_F(StreamTest, ARemovalDuringADownloadsMarksIsReported)
{
    startStream();
    const QString downloaded = inTree("downloaded");
    const QString removedByEngine = inTree("removed by the engine");
    writeFile(removedByEngine);
    // Its creation has to be reported before the removal is guarded; read later, it would be
    // dropped as a write the guard covers.
    ASSERT_TRUE(expectEvent(removedByEngine, FileSystemEvent::Created));
    {
        // Covers writes only: activeGuards is 1 and activeRemovalGuards 0 for this path, so
        // isMarked() is true for a write and false for a removal.
        OwnWriteMarks::Guard guard(*m_marks, {downloaded});
        writeFile(downloaded);
        {
            // Guards are counted for each path, so covering removals here does not extend to the
            // download around it.
            OwnWriteMarks::Guard removal(*m_marks, {removedByEngine}, OwnWriteMarks::Covers::WritesAndRemovals);
            ASSERT_TRUE(QFile::remove(removedByEngine));
        }
        // The file is gone when the guard ends, so its absence is the state recorded. Events read
        // after that still match it and get the same answers: the write is dropped, and the
        // removal is reported because removalsCovered is false.
        ASSERT_TRUE(QFile::remove(downloaded));
    }
    writeFile(inTree("marker"));

    EXPECT_TRUE(expectEvent(inTree("marker"), FileSystemEvent::Created));
    const auto events = m_collector.events();
    EXPECT_TRUE(hasEvent(events, downloaded, FileSystemEvent::Removed)) << qPrintable(describe(events));
    EXPECT_FALSE(hasEvent(events, downloaded, FileSystemEvent::Created)) << qPrintable(describe(events));
    EXPECT_FALSE(hasEvent(events, removedByEngine, FileSystemEvent::Removed)) << qPrintable(describe(events));
}

TEST_F(StreamTest, EventsOfOneLatencyWindowArriveAsOneBatch)
{
    useManualTime();
    startStream(kBatchWindow);
    for (const char* name : {"one", "two", "three"})
        writeFile(inTree(name));
    ASSERT_TRUE(closeWindowsUntil(inTree("three"), FileSystemEvent::Created));
    const auto firstBatches = m_collector.batches();
    ASSERT_EQ(firstBatches.size(), 1) << qPrintable(describe(m_collector.events()));
    for (const char* name : {"one", "two", "three"})
        EXPECT_TRUE(hasEvent(firstBatches.first(), inTree(name), FileSystemEvent::Created));

    writeFile(inTree("four"));
    ASSERT_TRUE(closeWindowsUntil(inTree("four"), FileSystemEvent::Created));
    // The time may have moved on by several windows, so a total of two also shows that an empty
    // window delivers no batch.
    EXPECT_EQ(m_collector.batches().size(), 2);
}

TEST_F(StreamTest, RepeatedWritesInOneWindowGiveOneModification)
{
    const QString file = inTree("growing.log");
    // Made before the stream starts, so that only the appended lines give events.
    writeFile(file);
    useManualTime();
    startStream(kBatchWindow);
    QFile log(file);
    ASSERT_TRUE(log.open(QIODevice::Append));
    for (int i = 0; i < 50; ++i) {
        log.write("line\n");
        // Sends each line to the kernel as a write of its own; without it QFile could gather the
        // 50 lines in its buffer and there would be little to merge.
        log.flush();
    }
    log.close();
    ASSERT_TRUE(closeWindowsUntil(file, FileSystemEvent::Modified));
    EXPECT_EQ(eventsFor(m_collector.events(), file).size(), 1) << qPrintable(describe(m_collector.events()));
}

TEST_F(StreamTest, LinksToOtherTreesAreNotFollowed)
{
    ASSERT_TRUE(QFile::link(outside(), inTree("shortcut")));
    startStream();
    // A stream that followed the link would report this file as shortcut/elsewhere.txt, the path
    // checked below.
    writeFile(outside() + "/elsewhere.txt");
    writeFile(inTree("marker"));
    ASSERT_TRUE(expectEvent(inTree("marker"), FileSystemEvent::Created));
    EXPECT_TRUE(eventsFor(m_collector.events(), inTree("shortcut/elsewhere.txt")).isEmpty());
}

TEST_F(StreamTest, ARootThatIsALinkIsWatchedUnderItsOwnPath)
{
    const QString link = m_dir.filePath("documents");
    ASSERT_TRUE(QFile::link(tree(), link));
    FileSystemEventStream stream({link}, [this](const auto& batch) { m_collector.add(batch); }, kTestLatency);
    ASSERT_FALSE(stream.start());
    // Written through the real folder, yet the event has to carry the path the stream was given,
    // which is the link's.
    writeFile(inTree("note.txt"));
    EXPECT_TRUE(expectEvent(link + "/note.txt", FileSystemEvent::Created | FileSystemEvent::IsFile));
}

TEST_F(StreamTest, MissingRootIsWaitedForAndReportedWhenItAppears)
{
    ASSERT_TRUE(QDir(tree()).removeRecursively());
    startStream();
    // Makes the root and `sub` in one go, so early.txt may be there before the root's return is
    // noticed; later.txt is written only after that has been reported.
    ASSERT_TRUE(QDir().mkpath(inTree("sub")));
    writeFile(inTree("sub/early.txt"));
    EXPECT_TRUE(expectEvent(tree(), FileSystemEvent::RootChanged));
    EXPECT_TRUE(expectEvent(inTree("sub/early.txt"), FileSystemEvent::Created));
    writeFile(inTree("sub/later.txt"));
    EXPECT_TRUE(expectEvent(inTree("sub/later.txt"), FileSystemEvent::Created));
}

TEST_F(StreamTest, RemovedRootIsReportedAndWatchedAgainWhenItReturns)
{
    startStream();
    ASSERT_TRUE(QDir(tree()).removeRecursively());
    EXPECT_TRUE(expectEvent(tree(), FileSystemEvent::Removed | FileSystemEvent::IsDirectory));
    EXPECT_TRUE(expectEvent(tree(), FileSystemEvent::RootChanged));
    m_collector.clear();
    ASSERT_TRUE(QDir().mkpath(tree()));
    // The new root may be noticed only after this write, so the file has to be reported even when
    // it was there first.
    writeFile(inTree("back.txt"));
    EXPECT_TRUE(expectEvent(inTree("back.txt"), FileSystemEvent::Created));
}

TEST_F(StreamTest, RelativeOrNoPathsAreRefused)
{
    FileSystemEventStream relative({"relative/path"}, [](const auto&) {});
    // start() returns a value that tests true when it fails, hence EXPECT_TRUE for a refusal and
    // ASSERT_FALSE elsewhere.
    EXPECT_TRUE(relative.start());
    FileSystemEventStream none({}, [](const auto&) {});
    EXPECT_TRUE(none.start());
}

TEST_F(StreamTest, DeliversOnTheThreadOfAGivenObject)
{
    QObject receiver;
    // Plain variables are enough, since the callback is to run on this thread, inside
    // processEvents() below.
    QThread* deliveredOn = nullptr;
    bool delivered = false;
    FileSystemEventStream stream({tree()}, [&](const auto&) {
        deliveredOn = QThread::currentThread();
        delivered = true;
    }, kTestLatency);
    stream.setExecutor(FileSystemEventStream::deliverOn(&receiver));
    ASSERT_FALSE(stream.start());
    writeFile(inTree("file"));
    QElapsedTimer timer;
    timer.start();
    // Delivery needs this thread to process its events, so the test turns the event loop for up to
    // 5 seconds instead of blocking in the collector.
    while (!delivered && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(deliveredOn, receiver.thread());
}

TEST_F(StreamTest, CanBeStoppedFromItsOwnCallback)
{
    std::atomic<int> calls{0};
    std::unique_ptr<FileSystemEventStream> stream;
    // Assigned to a variable declared beforehand, because the callback uses `stream` itself.
    stream = std::make_unique<FileSystemEventStream>(QStringList{tree()}, [&](const auto& batch) {
        ++calls;
        // Stops before the batch is added: when waitFor() below sees an event, the stream has
        // already been stopped, so the second write must not lead to another call.
        stream->stop();
        m_collector.add(batch);
    }, kTestLatency);
    ASSERT_FALSE(stream->start());
    writeFile(inTree("first"));
    ASSERT_TRUE(m_collector.waitFor([](const auto& events) { return !events.isEmpty(); }));
    writeFile(inTree("second"));
    EXPECT_FALSE(stream->isRunning());
    stream.reset();
    // Read once the stream is destroyed; a batch delivered for the second file would have made it
    // 2.
    EXPECT_EQ(calls, 1);
}

} // namespace
