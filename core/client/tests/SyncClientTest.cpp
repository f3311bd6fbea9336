/*
 * Exercises QVSyncClient mostly without running its operations: the tests queue hand-made
 * operations, post notifications or call the client's operation callbacks themselves, then read
 * back dependencies, suspension state and status maps. The common fixture suspends the client's
 * top-level queue, so scheduled work stays where it can be inspected. What the client reports
 * lands in a recording delegate, which also supplies backup roots, the cache folder and a cached
 * remote snapshot. A test picks backup or sync mode when it creates the client, and must do so
 * before it schedules or posts anything. The last fixture replaces the absent server with a
 * scripted one to count requests.
 */
#include "core/client/QVSyncClient.h"
#include "core/client/tests/RecordingClientDelegate.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/server/tests/ScriptedServer.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "platform/dispatch/BlockOperation.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace {

using Op = QVSyncOperation;

// Plain data, so that the tables can spell an operation as a brace list. Paths under /L are local
// and those under /R remote: {1, 1, "/L/f", "/R/f"} uploads /L/f to /R/f, {1, 2, "/R/f", "/L/f"}
// downloads it, {2, 1, "/R/a", "/R/b"} renames and {3, 1, "/R/a", ""} deletes.
struct OpShape {
    qint32 type;
    qint32 direction;
    const char* path;
    const char* additionalPath;
    bool mayOnlyReplace = false; // a download of the change list for a file that is here
};

// Turns a shape into a real operation. The options are set only for a replace-only shape, so an
// ordinary operation keeps the ones it was created with.
Op::Ptr make(const OpShape& shape)
{
    auto operation = Op::create(shape.type, shape.direction);
    operation->setPath(QString::fromUtf8(shape.path));
    operation->setAdditionalPath(QString::fromUtf8(shape.additionalPath));
    if (shape.mayOnlyReplace)
        operation->setOptions({{kQVOperationOptionReplaceOnly, true}});
    return operation;
}

// A client whose top-level queue holds what is scheduled instead of running it.
class ClientFixture : public ::testing::Test {
protected:
    // May be called repeatedly within a test to change mode or start afresh; the previous client
    // is destroyed once the new one has been built. The null server means that nothing can be
    // fetched.
    void makeClient(bool backup)
    {
        client = std::make_unique<QVSyncClient>(nullptr, QString(), backup, true);
        client->setDelegate(&delegate);
        // Has to come before anything is scheduled: an operation that started could finish and
        // leave the queue before queued() looks for it.
        client->operationQueue()->setSuspended(true);
    }

    std::vector<Op::Ptr> queued() const { return client->operationQueue()->syncOperations(); }

    // Declared before the client so that it is destroyed after it, since the client is given the
    // address of this object.
    RecordingClientDelegate delegate;
    std::unique_ptr<QVSyncClient> client;
};

// ---- Scheduling --------------------------------------------------------------------------------

struct SchedulingCase {
    // Also becomes the test's name, so two cases must still differ once their punctuation has been
    // replaced.
    const char* name;
    bool backup;
    std::vector<OpShape> pending;
    // The one operation that goes through the checked scheduling under test.
    OpShape next;
    // An empty list expects the operation to be queued with no dependency at all. The order of the
    // indexes does not matter, as both sides are sorted before the comparison.
    std::vector<int> dependsOn; // indexes into pending; -1 as first item: dropped as a twin
};

// In the case of renames out of and into a folder, the new operation renames /R/a. Pending 0 moves
// /R/a/f out, pending 1 moves a file to /R/a/g and pending 3 renames /R/a itself, so the expected
// list is {0, 1, 3}. Pending 2 works on /R/ab/h, which shares leading letters with /R/a but no
// whole path component, and is left out.
const SchedulingCase kSchedulingCases[] = {
    {"twin of a waiting upload is dropped", false, {{1, 1, "/L/f", "/R/f"}}, {1, 1, "/L/f", "/R/f"}, {-1}},
    {"twin check compares paths as paths", false, {{1, 1, "/L/f/", "/R/f"}}, {1, 1, "/L/f", "/R/f"}, {-1}},
    {"additional path present on one side only is no twin", false, {{1, 1, "/L/f", "/R/f"}}, {1, 1, "/L/f", ""}, {0}},
    {"a whole download covers one that may only replace", false, {{1, 2, "/R/f", "/L/f"}}, {1, 2, "/R/f", "/L/f", true},
     {-1}},
    {"a download that may only replace covers no whole one", false, {{1, 2, "/R/f", "/L/f", true}},
     {1, 2, "/R/f", "/L/f"}, {0}},
    {"folder delete does not wait for an upload inside it", false, {{1, 1, "/L/a/f", "/R/a/f"}}, {3, 1, "/R/a", ""}, {}},
    {"folder rename waits for renames out of it and into it", false,
     {{2, 1, "/R/a/f", "/R/f"}, {2, 1, "/R/g", "/R/a/g"}, {2, 1, "/R/ab/h", "/R/h"}, {2, 1, "/R/a", "/R/c"}},
     {2, 1, "/R/a", "/R/b"}, {0, 1, 3}},
    {"folder delete waits for a rename out of it", false, {{2, 1, "/R/a/f", "/R/f"}}, {3, 1, "/R/a", ""}, {0}},
    {"folder rename waits for deletes in it", false, {{3, 1, "/R/a/s", ""}, {3, 1, "/R/ab/t", ""}, {3, 1, "/R/a", ""}},
     {2, 1, "/R/a", "/R/b"}, {0, 2}},
    {"upload waits for the delete of its folder", false, {{3, 1, "/R/a", ""}}, {1, 1, "/L/a/f", "/R/a/f"}, {0}},
    {"other work on an ancestor counts by whole components", false,
     {{3, 2, "/L/a", ""}, {3, 2, "/L/ab", ""}}, {1, 1, "/L/a/f", "/R/a/f"}, {0}},
    {"a name that merely starts the same is unrelated", false, {{3, 2, "/L/a", ""}}, {1, 1, "/L/ab/f", "/R/ab/f"}, {}},
    {"the root is never a level", false, {{4, 1, "/", ""}}, {4, 1, "/", ""}, {-1}},
    {"three levels deep: path, parent, grandparent", false,
     {{4, 1, "/x", ""}, {4, 1, "/x/y", ""}, {4, 1, "/x/y/z", ""}, {4, 1, "/", ""}}, {2, 1, "/x/y/z", "/x/y/w"},
     {2, 1, 0}},
    {"backup download waits for uploads at or above its additional path", true,
     {{1, 1, "/L/a", "/L/a"}, {1, 1, "/L/a/f", "/L/a/f"}, {1, 1, "/L/b", "/L/b"}, {3, 1, "/L/a", ""}},
     {1, 2, "/L/a/f", "/L/a/f"}, {0, 1}},
    {"other backup downloads get no dependency", true, {{1, 1, "/L/a", "/L/a"}}, {5, 2, "/L/a", "/L/a"}, {}},
};

// Each case gets a fresh fixture, so pending work of one case cannot add dependencies in another.
class Scheduling : public ClientFixture, public ::testing::WithParamInterface<SchedulingCase> {};

TEST_P(Scheduling, TwinsAndDependencies)
{
    const SchedulingCase& testCase = GetParam();
    makeClient(testCase.backup);
    std::vector<Op::Ptr> pending;
    // The pending work goes in unchecked so that the queue holds exactly what the case lists; the
    // checked way could drop one entry as a twin or link entries to each other.
    for (const OpShape& shape : testCase.pending) {
        pending.push_back(make(shape));
        client->scheduleSyncNoDependencyCheck(pending.back());
    }
    const Op::Ptr next = make(testCase.next);
    client->scheduleSync(next);

    const auto all = queued();
    const bool wasQueued = std::find(all.begin(), all.end(), next) != all.end();
    // Returns here because a dropped operation has no dependencies worth comparing, and the marker
    // -1 is no valid index: pending.at() would throw on it.
    if (!testCase.dependsOn.empty() && testCase.dependsOn.front() == -1) {
        EXPECT_FALSE(wasQueued);
        return;
    }
    ASSERT_TRUE(wasQueued);
    EXPECT_EQ(next->delegate().get(), client.get());
    // Holds base class pointers because dependencies() returns those, which lets the two vectors
    // be compared directly.
    std::vector<platform::Operation::Ptr> expected;
    for (int index : testCase.dependsOn)
        expected.push_back(pending.at(index));
    auto actual = next->dependencies();
    // Sorting both sides by pointer value makes the comparison independent of the order in which
    // dependencies were added, while a missing, extra or repeated one still fails.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Scheduling, ::testing::ValuesIn(kSchedulingCases),
                         [](const auto& info) {
                             QString name = QString::fromUtf8(info.param.name);
                             // GoogleTest accepts only letters, digits and underscores here. For
                             // example, "three levels deep: path, parent, grandparent" becomes
                             // "three_levels_deep__path__parent__grandparent".
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return name.toStdString();
                         });

// The copy of failed work takes the failed operation's turn: what waited for
// it waits for the copy, which waits for its gate alone; work scheduled later
// on its paths queues behind it, and unrelated work does not.
TEST_F(ClientFixture, AFailedOperationsCopyKeepsItsTurn)
{
    makeClient(false);
    const Op::Ptr rename = make({2, 1, "/R/P", "/R/Q"});
    client->scheduleSync(rename);
    // Uploads into /R/Q, the name the rename is about to create, so it has to wait for the rename.
    const Op::Ptr underNewName = make({1, 1, "/L/Q/new.txt", "/R/Q/new.txt"});
    client->scheduleSync(underNewName);
    const Op::Ptr unrelated = make({1, 1, "/L/c.txt", "/R/c.txt"});
    client->scheduleSync(unrelated);
    // Fixes the starting point: the copy found in this list further down can then only have come
    // from scheduleInPlaceOf.
    ASSERT_EQ(underNewName->dependencies(), std::vector<platform::Operation::Ptr>{rename});

    // The gate is never queued or run, so it stays unfinished and the copy behind it cannot become
    // ready during the test.
    const auto gate = platform::BlockOperation::create([] {});
    const Op::Ptr copy = make({2, 1, "/R/P", "/R/Q"});
    client->scheduleInPlaceOf(copy, *rename, gate);
    EXPECT_EQ(copy->delegate().get(), client.get());
    EXPECT_EQ(copy->dependencies(), std::vector<platform::Operation::Ptr>{gate});
    // The waiter keeps the failed operation in its list and gains the copy after it. The vectors
    // are compared unsorted, so the order counts here.
    EXPECT_EQ(underNewName->dependencies(), (std::vector<platform::Operation::Ptr>{rename, copy}));
    EXPECT_TRUE(unrelated->dependencies().empty());

    // Another failure of the item before the gate opens: the queued copy serves for it too.
    const Op::Ptr twin = make({2, 1, "/R/P", "/R/Q"});
    // Queued unchecked because the checked way could drop it as a twin of the equal copy that is
    // already waiting.
    client->scheduleSyncNoDependencyCheck(twin);
    const Op::Ptr underOldName = make({3, 1, "/R/P/a.txt", ""});
    // Linked by hand, so that this delete is known to wait for the second failure and for nothing
    // else.
    underOldName->addDependency(twin);
    client->scheduleSyncNoDependencyCheck(underOldName);
    client->scheduleInPlaceOf(copy, *twin, gate);
    const auto all = queued();
    // The copy was passed in twice but may stand in the queue once; the second call only has to
    // hand it the new waiters.
    EXPECT_EQ(std::count(all.begin(), all.end(), copy), 1);
    EXPECT_EQ(underOldName->dependencies(), (std::vector<platform::Operation::Ptr>{twin, copy}));

    const Op::Ptr later = make({1, 1, "/L/Q/later.txt", "/R/Q/later.txt"});
    client->scheduleSync(later);
    // Looks for the copy alone instead of comparing the whole list, because the earlier renames of
    // the same paths are still queued and may be in it too.
    const auto dependencies = later->dependencies();
    EXPECT_NE(std::find(dependencies.begin(), dependencies.end(), copy), dependencies.end());
}

// Work that goes instead of a failed operation another way takes on what
// waited for the failed one, except what it waits for itself (a circle).
TEST_F(ClientFixture, WorkInsteadOfAFailedOperationTakesOnItsWaiters)
{
    makeClient(false);
    const Op::Ptr failed = make({2, 1, "/R/P/S", "/R/Q/X"});
    client->scheduleSync(failed);
    const Op::Ptr underNewName = make({1, 1, "/L/Q/X/new.txt", "/R/Q/X/new.txt"});
    client->scheduleSync(underNewName);
    // Lies inside /R/Q/S, which becomes the source of the replacement rename below, and waits for
    // the failed rename. This is the setup for the circle.
    const Op::Ptr atNewSource = make({3, 1, "/R/Q/S/old.txt", ""});
    atNewSource->addDependency(failed);
    client->scheduleSyncNoDependencyCheck(atNewSource);
    const Op::Ptr unrelated = make({1, 1, "/L/c.txt", "/R/c.txt"});
    client->scheduleSync(unrelated);
    ASSERT_EQ(underNewName->dependencies(), std::vector<platform::Operation::Ptr>{failed});

    // Same target as the failed rename but a new source, /R/Q/S instead of /R/P/S, so it is
    // different work and not a copy.
    const Op::Ptr again = make({2, 1, "/R/Q/S", "/R/Q/X"});
    client->scheduleInsteadOf(again, *failed);
    // Tests for membership, since a waiter may go on listing the failed operation beside the new
    // one.
    const auto waitsFor = [](const Op::Ptr& waiter, const Op::Ptr& operation) {
        const auto dependencies = waiter->dependencies();
        return std::find(dependencies.begin(), dependencies.end(), operation) != dependencies.end();
    };
    EXPECT_TRUE(waitsFor(underNewName, again));
    // The replacement waits for the delete inside its source. Had the delete also been made to
    // wait for the replacement, as the other waiter was, neither could ever start.
    EXPECT_TRUE(waitsFor(again, atNewSource)) << "a change queued inside the source goes first";
    EXPECT_FALSE(waitsFor(atNewSource, again));
    EXPECT_TRUE(unrelated->dependencies().empty());
    const auto all = queued();
    EXPECT_EQ(std::count(all.begin(), all.end(), again), 1);
}

// A waiting upload covers a later one of the same file only when nothing the
// later one waits for comes after it: edited during an outage (the upload
// waits to go again), deleted, then made anew, the file must reach the server
// after the delete.
TEST_F(ClientFixture, AWaitingUploadCoversNoLaterOneBehindOtherWorkOnItsPath)
{
    makeClient(false);
    const auto gate = platform::BlockOperation::create([] {});
    const Op::Ptr copy = make({1, 1, "/L/f", "/R/f"});
    // Keeps the upload waiting, as it would be during an outage; the gate itself never runs.
    copy->addDependency(gate);
    client->scheduleSyncNoDependencyCheck(copy);

    // Edited again while the copy waits: the copy sends the latest contents.
    client->scheduleSync(make({1, 1, "/L/f", "/R/f"}));
    // Comparing the whole queue shows both that the second upload was dropped and that the first
    // one is still there.
    EXPECT_EQ(queued(), std::vector<Op::Ptr>{copy});

    const Op::Ptr remove = make({3, 1, "/R/f", ""});
    client->scheduleSync(remove);
    // Puts the delete behind the waiting upload, which sets up the order upload, delete, new
    // upload.
    ASSERT_EQ(remove->dependencies(), std::vector<platform::Operation::Ptr>{copy});
    // Has the same shape as the upload dropped above, but the delete now stands between them. If
    // it were dropped too, the delete would run last and the file would be missing on the server.
    const Op::Ptr madeAnew = make({1, 1, "/L/f", "/R/f"});
    client->scheduleSync(madeAnew);
    const auto all = queued();
    ASSERT_NE(std::find(all.begin(), all.end(), madeAnew), all.end());
    auto dependencies = madeAnew->dependencies();
    std::sort(dependencies.begin(), dependencies.end());
    std::vector<platform::Operation::Ptr> expected{copy, remove};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dependencies, expected);

    // The same behind the delete of its folder, which the waiting upload does not wait for.
    const Op::Ptr inFolder = make({1, 1, "/L/a/g", "/R/a/g"});
    client->scheduleSync(inFolder);
    const Op::Ptr folderRemoved = make({3, 1, "/R/a", ""});
    client->scheduleSync(folderRemoved);
    const Op::Ptr madeAgain = make({1, 1, "/L/a/g", "/R/a/g"});
    client->scheduleSync(madeAgain);
    const auto now = queued();
    EXPECT_NE(std::find(now.begin(), now.end(), madeAgain), now.end());
}

TEST_F(ClientFixture, SubmissionNoticesFollowTheMode)
{
    makeClient(false);
    // In sync mode the checked scheduling announces nothing, while the unchecked one below does.
    client->scheduleSync(make({1, 1, "/L/sync", "/R/sync"}));
    client->scheduleSyncNoDependencyCheck(make({1, 1, "/L/direct", "/R/direct"}));
    // Notices come in order from one queue: once the second is there, the first would be too.
    for (int round = 0; round < 500 && delegate.noticesNamed("submitted").isEmpty(); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above gives up after 500 rounds of 10 ms, about five seconds, so a notice that
    // never comes fails here instead of hanging the test.
    EXPECT_EQ(delegate.noticesNamed("submitted"), QStringList{"/L/direct"});
}

TEST_F(ClientFixture, SuspendLeavesDeletesAndInBackupModeDownloadsRunning)
{
    for (const bool backup : {true, false}) {
        makeClient(backup);
        client->suspend();
        EXPECT_TRUE(client->isSuspended());
        // Downloads are suspended in sync mode only; the delete queue below keeps running in both
        // modes.
        EXPECT_EQ(client->queueForDownload()->suspended(), !backup);
        EXPECT_FALSE(client->queueForDelete()->suspended());
        client->resume();
        EXPECT_FALSE(client->isSuspended());
        EXPECT_FALSE(client->queueForDownload()->suspended());
    }
}

TEST_F(ClientFixture, ConnectivityNoticesSuspendAndResume)
{
    makeClient(false);
    auto& center = platform::NotificationCenter::defaultCenter();
    // The state is checked right after each post with no waiting, so the client has to react
    // before post() returns.
    center.post(QVNetowrkManagerReachabilityChangedNotification, {}, {{QVNetowrkManagerIsReachableKey, false}});
    EXPECT_TRUE(client->isSuspended());
    center.post(QVNetowrkManagerReachabilityChangedNotification, {}, {{QVNetowrkManagerIsReachableKey, true}});
    EXPECT_FALSE(client->isSuspended());
    center.post(QVAPIMaintenanceNotification);
    // Two outage notices are followed by a single recovery, which must end both: outages are not
    // counted.
    center.post(QVAPIDisabledNotification);
    EXPECT_TRUE(client->isSuspended());
    center.post(QVAPIRecoverNotification);
    EXPECT_FALSE(client->isSuspended());
}

// The owner's pause and the outages each hold transfers back on their own
// account: a change poll that succeeds (a recovery) must not end a pause.
TEST_F(ClientFixture, TheOwnersPauseAndOutagesEndEachOnTheirOwn)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto reachable = [&](bool up) {
        center.post(QVNetowrkManagerReachabilityChangedNotification, {}, {{QVNetowrkManagerIsReachableKey, up}});
    };
    // In "opr" the resume ends the pause but the client is still offline, so transfers stay held;
    // "oprn" adds the return of the network and frees them. In "ppr" one resume ends two pauses,
    // so pauses do not nest.
    const struct {
        const char* steps; // p pause, r resume, o offline, n online, m maintenance, v recovery
        bool suspended;
    } cases[] = {
        {"pv", true}, {"pn", true}, {"pon", true}, {"pmv", true}, {"pmvr", false},
        {"opr", true}, {"oprn", false}, {"mpv", true}, {"mprv", false}, {"ppr", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        // A new client for each case starts with no holds left over from the steps before.
        makeClient(false);
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'p': client->suspend(); break;
            case 'r': client->resume(); break;
            case 'o': reachable(false); break;
            case 'n': reachable(true); break;
            case 'm': center.post(QVAPIMaintenanceNotification); break;
            case 'v': center.post(QVAPIRecoverNotification); break;
            }
        }
        EXPECT_EQ(client->isSuspended(), c.suspended);
        EXPECT_EQ(client->queueForDownload()->suspended(), c.suspended);
        // Destroys this client before the next is built, so that clients of two cases never listen
        // to the shared notification centre at once.
        client.reset();
    }
}

// A held transfer waits on its work queue's thread until the pause ends, or
// until it is cancelled; in backup mode downloads are never held.
TEST_F(ClientFixture, AHeldTransferWaitsUntilTheResumeOrItsCancel)
{
    makeClient(false);
    const auto upload = make({1, 1, "/L/a", "/R/a"});
    // Called on the test's own thread, so it has to return at once; true means that the transfer
    // may go on.
    EXPECT_TRUE(client->waitWhileTransfersHeld(upload.get())) << "nothing holds it";

    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "resumed");
        // Made anew each round because a cancelled operation could not serve for the other case.
        const auto held = make({1, 2, "/R/b", "/L/b"});
        client->suspend();
        // Runs on another thread because the call blocks. The resume or cancel below may come
        // before or after the wait begins, and the result must be the same either way.
        auto waiting = std::async(std::launch::async, [&] { return client->waitWhileTransfersHeld(held.get()); });
        cancel ? held->cancel() : client->resume();
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(waiting.get(), !cancel);
        // Lifts the pause that the cancelled round leaves in place; after the other round it
        // changes nothing.
        client->resume();
    }

    makeClient(true);
    client->suspend();
    EXPECT_TRUE(client->waitWhileTransfersHeld(make({1, 2, "/R/c", "/L/c"}).get())) << "a backup download goes on";
}

// ---- Status information ------------------------------------------------------------------------

class StatusFixture : public ClientFixture {
protected:
    // Provides a real file of 1234 bytes, the size the status entries are checked against, in a
    // folder that is registered as a backup root.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        file = folder.filePath("f.bin");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(1234, 'x'));
        // Closing writes out the buffered bytes, so the file has its full size before an operation
        // looks at it.
        out.close();
        delegate.backupRoots = QStringList{folder.path()};
    }

    // Builds an upload that is already marked successful, because no queue runs it and the tests
    // report its start and end themselves. Tests of failure reset the flag.
    Op::Ptr upload(const QString& path)
    {
        auto operation = Op::create(Op::kTypeSync, Op::kDirectionUpload);
        operation->setPath(path);
        operation->setAdditionalPath(path);
        operation->checkSourceFile();
        operation->setSuccessful(true);
        return operation;
    }

    // A missing status, path or entry reads as an empty map, so this cannot tell an absent entry
    // from an empty one; tests that need the difference use contains().
    QVariantMap entryOf(const QString& status, const QString& path) const
    {
        return delegate.info(status).value("paths").toMap().value(path).toMap();
    }

    QTemporaryDir folder;
    QString file;
};

TEST_F(StatusFixture, BackupUploadStartProgressAndCompletion)
{
    makeClient(true);
    const auto operation = upload(file);
    client->didStartOperation(operation.get());
    const QString key = QStringLiteral("qbackupdStatusUploading");
    EXPECT_EQ(delegate.currentStatuses.last(), key);
    // The whole map is compared, so a key too many fails as much as a wrong value.
    EXPECT_EQ(entryOf(key, file),
              (QVariantMap{{"progress", 0.0}, {"remain_time", 0.0}, {"chunk_time", 0.0},
                           {NSFileSize, qint64(1234)}, {"backup_path", folder.path()}}));

    client->operationTransferDidProgressAt(operation.get(), 50.0, 3.0, 0.5);
    EXPECT_EQ(entryOf(key, file).value("progress").toDouble(), 50.0);
    EXPECT_EQ(entryOf(key, file).value("remain_time").toDouble(), 3.0);

    client->didCompleteOperation(operation.get());
    // Completion removes the file's entry and counts it as uploaded, so the map lists only files
    // still under way.
    EXPECT_TRUE(delegate.info(key).value("paths").toMap().isEmpty());
    EXPECT_EQ(delegate.info(key).value("uploaded").toLongLong(), 1);
    EXPECT_EQ(delegate.noticesNamed("started"), QStringList{file});
    EXPECT_EQ(delegate.noticesNamed("completed"), QStringList{file});
}

TEST_F(StatusFixture, AFailedUploadCountsAsFailedNotUploadedAndIsReportedOnce)
{
    makeClient(true);
    const auto failed = upload(file);
    failed->setSuccessful(false);
    client->didStartOperation(failed.get());
    client->didCompleteOperation(failed.get());
    const auto cancelled = upload(file);
    // Unsuccessful like the first operation, but cancelled. Two unsuccessful completions therefore
    // have to give a failure count of one.
    cancelled->cancel();
    cancelled->setSuccessful(false);
    client->didCompleteOperation(cancelled.get());

    const QVariantMap info = delegate.info(QStringLiteral("qbackupdStatusUploading"));
    EXPECT_EQ(info.value("uploaded").toLongLong(), 0);
    EXPECT_EQ(info.value("failed").toLongLong(), 1) << "a cancelled operation did not fail";
    // Taking the count also resets it, which is why the second call has to return zero.
    EXPECT_EQ(client->takeFailedOperationCount(), 1u);
    EXPECT_EQ(client->takeFailedOperationCount(), 0u) << "counted once, by the end of the pass that asks";
}

TEST_F(StatusFixture, SyncUploadKeepsProgressAndSizeOnly)
{
    makeClient(false);
    const auto operation = upload(file);
    client->didStartOperation(operation.get());
    const QString key = QStringLiteral("syncStatusUploading");
    // Equality of the whole map proves that sync mode writes none of the backup keys for time and
    // backup path.
    EXPECT_EQ(entryOf(key, file), (QVariantMap{{"progress", 0.0}, {NSFileSize, qint64(1234)}}));
    client->didCompleteOperation(operation.get());
    EXPECT_EQ(delegate.info(key).value("uploaded").toLongLong(), 1);
}

TEST_F(StatusFixture, FolderCompletionCountsNothing)
{
    for (const bool backup : {true, false}) {
        makeClient(backup);
        const QString key = backup ? QStringLiteral("qbackupdStatusUploading") : QStringLiteral("syncStatusUploading");
        const auto operation = upload(folder.path());
        // Seeds an entry for the folder by hand; without it, the check for removal at the end
        // could not tell the two modes apart.
        delegate.replaceSyncInfo({{"paths", QVariantMap{{folder.path(), QVariantMap{}}}}}, key);
        client->didStartOperation(operation.get());
        client->didCompleteOperation(operation.get());
        const QVariantMap info = delegate.info(key);
        // Asks whether the key exists at all, since a missing number would read as zero as well.
        EXPECT_FALSE(info.contains("uploaded"));
        // Backup mode drops the folder's entry; sync mode leaves the info alone.
        EXPECT_EQ(info.value("paths").toMap().contains(folder.path()), !backup);
    }
}

TEST_F(StatusFixture, LocalScanWritesScanningInfoInEachMode)
{
    for (const bool backup : {true, false}) {
        makeClient(backup);
        quint64 scanned = 0;
        // The block writes to a local variable that is read straight afterwards, so it must have
        // run by the time the call returns.
        client->performBlockWithLocalSnapshot(folder.path(), [&](DirSnapshot* snapshot) {
            scanned = snapshot ? snapshot->scanTotalFileNumber() : 0;
        });
        const QString key = backup ? QStringLiteral("qbackupdStatusScanning") : QStringLiteral("syncStatusScanning");
        const QVariantMap info = delegate.info(key);
        EXPECT_EQ(info.value("working_path").toString(), folder.path());
        const QVariantMap counts = info.value(folder.path()).toMap();
        EXPECT_EQ(counts.value("scanned").toULongLong(), scanned);
        // The total size is recorded in backup mode only. It is 1234 because f.bin is the only
        // file in the folder.
        EXPECT_EQ(counts.contains("scanned_size"), backup);
        if (backup) {
            EXPECT_EQ(counts.value("scanned_size").toULongLong(), 1234u);
        }
    }
}

TEST_F(StatusFixture, SkipScanLeavesTheScanningStatusAlone)
{
    makeClient(true);
    client->setSkipScan(true);
    bool called = false;
    // The block must still receive a snapshot when scanning is skipped; only the status reports
    // are left out.
    client->performBlockWithLocalSnapshot(folder.path(), [&](DirSnapshot* snapshot) { called = snapshot != nullptr; });
    EXPECT_TRUE(called);
    EXPECT_TRUE(delegate.currentStatuses.isEmpty());
}

TEST_F(ClientFixture, ExcludedRemotePathVetoesTheOperation)
{
    makeClient(false);
    client->addRemoteExclusionPath("/R/private");
    // The excluded folder contains the additional path, not the path, so the veto has to look at
    // the remote side of an upload.
    const auto operation = make({1, 1, "/L/private/f", "/R/private/f"});
    // The hook reports its veto by cancelling the operation, so whoever calls it has to check for
    // that before going on.
    client->aboutToStartOperation(operation.get());
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_FALSE(operation->successful());
}

// ---- Remote snapshot from the service's cache --------------------------------------------------

TEST_F(ClientFixture, ScheduleNothingLoadsAValidCacheWithoutTheServer)
{
    QTemporaryDir remote;
    // The temporary folder plays the remote root, so R/a inside it is looked up as /R/a.
    ASSERT_TRUE(QDir(remote.path()).mkpath("R/a"));
    delegate.cachedSnapshot = std::make_unique<DirSnapshot>(remote.path());
    delegate.cachedCursor = 57;
    makeClient(true);
    // A null operation queues nothing but still makes the client load its remote snapshot, here
    // from the delegate's cache, which has to be filled beforehand.
    client->scheduleSync(nullptr);
    EXPECT_EQ(client->lastUpdateCursor(), 57);
    EXPECT_FALSE(client->attributesOfItemAtPath("/R/a").isEmpty());
    EXPECT_EQ(delegate.remoteChanges.size(), 1);
    EXPECT_EQ(delegate.currentStatuses, QStringList{"qbackupdStatusLoadingRemoteSnapshot"});
}

TEST_F(ClientFixture, FirstLoadWithoutCacheOrServerGivesUpInsteadOfBlocking)
{
    // Shortens the pauses between attempts. The scale belongs to the whole process, so it is set
    // back at the end; the checks in between do not abort the test, which lets that line be
    // reached.
    platform::DispatchQueue::setDelayScale(0.01);
    makeClient(false);
    bool called = false;
    // The block is called even when loading fails, with a null snapshot, so callers must check the
    // pointer.
    client->performBlockWithRemoteSnapshot([&](DirSnapshot* snapshot) { called = snapshot == nullptr; });
    EXPECT_TRUE(called);
    platform::DispatchQueue::setDelayScale(1.0);
}

TEST_F(ClientFixture, CancellingTheWaitsEndsAFirstLoadThatIsPausingToRetry)
{
    // No cache and no server: each failed attempt pauses before the next, seconds in all.
    makeClient(true);
    // Tells the test that the loading thread is running. The cancel may still come just before the
    // load or in the middle of it, and both must end it promptly.
    std::promise<void> started;
    auto loaded = std::async(std::launch::async, [&] {
        started.set_value();
        client->scheduleSync(nullptr);
    });
    started.get_future().wait();
    client->cancelRemoteSnapshotWaits();
    EXPECT_EQ(loaded.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    loaded.wait();

    // Later loads pause no more either.
    EXPECT_EQ(std::async(std::launch::async, [&] { client->scheduleSync(nullptr); }).wait_for(std::chrono::seconds(3)),
              std::future_status::ready);
}

// A load that begins after the cancel (its owner's start-up was already past its own checks)
// must not wait for the server's snapshot job: the owner is ending and waits for the load.
class ClientWithScriptedServer : public ScriptedServerTest {
protected:
    // This fixture does not derive from ClientFixture, so it brings its own delegate; the client
    // is a local of the test and is gone before it.
    RecordingClientDelegate delegate;
};

TEST_F(ClientWithScriptedServer, ALoadAfterTheWaitsAreCancelledAsksForNoJobState)
{
    parameters->setServiceType(QSSRemoteServer::kBackupServiceType);
    // A job that never ends: a waiting load would ask for its state up to the poll limit.
    transport->setResponder([](const QVURLRequest&, int) { return success({{QStringLiteral("job_status"), 0}}); });
    QVSyncClient client(server, QString(), true, true);
    client.setDelegate(&delegate);

    // Cancelled before the first load, so the load has to notice a cancel that happened earlier
    // and not just one that interrupts it.
    client.cancelRemoteSnapshotWaits();
    client.scheduleSync(nullptr);

    EXPECT_FALSE(client.hasRemoteSnapshot());
    // Zero requests means that the job is not even asked for, let alone polled.
    EXPECT_EQ(transport->requestCount(), 0);
}

// ---- Small answers -----------------------------------------------------------------------------

TEST_F(ClientFixture, ExclusionEntries)
{
    makeClient(false);
    // Paths in the cache folder are exempt from exclusion by name, as the /cache/node_modules
    // check below shows.
    delegate.cache = "/cache";
    client->addLocalExclusionPath("/L/skip");
    client->addLocalExclusionPath("node_modules");
    client->addLocalExclusionPath("node_modules");
    // Three additions leave two entries, as a repeated one is not stored again; one removal is
    // then enough.
    EXPECT_EQ(client->localExclusionsPaths().size(), 2);

    bool folderItself = false;
    // The flag tells the excluded folder itself from something inside it: true for /L/skip, false
    // for /L/skip/inner.
    EXPECT_TRUE(client->isLocalPathExcluded("/L/skip", &folderItself));
    EXPECT_TRUE(folderItself);
    EXPECT_TRUE(client->isLocalPathExcluded("/L/skip/inner", &folderItself));
    EXPECT_FALSE(folderItself);
    EXPECT_FALSE(client->isLocalPathExcluded("/L/skipped", nullptr));
    // An entry without a slash matches the last component of a path. What lies inside such a
    // folder does not match by itself, as the next check shows.
    EXPECT_TRUE(client->isLocalPathExcluded("/L/x/node_modules", nullptr));
    EXPECT_FALSE(client->isLocalPathExcluded("/L/x/node_modules/inner", nullptr));
    EXPECT_FALSE(client->isLocalPathExcluded("/cache/node_modules", nullptr));

    client->removeLocalExclusionPath("node_modules");
    EXPECT_EQ(client->localExclusionsPaths(), QStringList{"/L/skip"});
}

TEST_F(ClientFixture, ChunkSizeAndAlternativeNames)
{
    makeClient(false);
    // The default is 25 * 1024 * 1024 bytes, and asking with a null operation is allowed.
    EXPECT_EQ(client->preferredChunkSize(nullptr), 26214400u);
    client->setChunkSize(1024);
    EXPECT_EQ(client->preferredChunkSize(nullptr), 1024u);
    // The number goes before the last extension, so archive.tar.gz becomes "archive.tar 2.gz". A
    // leading dot starts no extension, so for .bashrc it goes at the end.
    EXPECT_EQ(client->alternativeFilename("report.pdf", 2), "report 2.pdf");
    EXPECT_EQ(client->alternativeFilename("README", 2), "README 2");
    EXPECT_EQ(client->alternativeFilename("archive.tar.gz", 2), "archive.tar 2.gz");
    EXPECT_EQ(client->alternativeFilename("/home/u/.bashrc", 1), "/home/u/.bashrc 1");
    // With a label the copy names the computer and the time: two computers
    // never make one name with different contents.
    client->setConflictCopyLabel("host-abc123");
    // Matches a date with dashes, a space and six digits, because the time of the run cannot be
    // known in advance.
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d{6}");
    // The first iteration adds no number, while the second puts " 2" after the time. The last row
    // checks that neither the dot in the folder /a.b nor the leading dot of .hidden is taken for
    // an extension.
    const struct {
        const char* name;
        qint32 iteration;
        QString pattern;
    } labelled[] = {
        {"/Docs/report.pdf", 1, "/Docs/report \\(conflicted copy host-abc123 " + stamp + "\\)\\.pdf"},
        {"/Docs/report.pdf", 2, "/Docs/report \\(conflicted copy host-abc123 " + stamp + " 2\\)\\.pdf"},
        {"README", 1, "README \\(conflicted copy host-abc123 " + stamp + "\\)"},
        {"/a.b/.hidden", 1, "/a\\.b/\\.hidden \\(conflicted copy host-abc123 " + stamp + "\\)"},
    };
    for (const auto& c : labelled) {
        const QString name = client->alternativeFilename(c.name, c.iteration);
        // The anchored pattern has to match the whole name, so nothing extra may stand before or
        // after it.
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(c.pattern)).match(name).hasMatch()) << qPrintable(name);
    }
    EXPECT_EQ(client->operationForBackupOrSync(), "sync");
}

} // namespace
