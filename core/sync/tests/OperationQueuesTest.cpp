/*
 * Checks in which order the work queue starts its items and how many run at once, then how the
 * operation queue finds operations by path. The first group fills a queue with Recorder items that
 * block until released, so the test decides when a slot comes free and reads the order of starts
 * afterwards. Those tests release as many items as they let run, and wait for the queue to empty
 * before the Recorder goes. The second group keeps its queue suspended, builds small trees of
 * operations and only looks them up.
 */
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVSyncOperation.h"
#include "core/sync/QVSyncOperationQueue.h"
#include "platform/dispatch/Semaphore.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Items that record when they start and hold their slot until released. The
// queue decides what starts at once and hands the work to a worker thread, so
// a test cannot see that something did not start; it sees what the queue's
// slots make follow from it. An item started too early holds a slot, so the
// items that start afterwards come in another order, and while items hold
// their slots the most that ever ran at once shows an item started past the limit.
class Recorder {
public:
    // Bounds both an item's wait for its release and a test's wait for starts, so a failing test
    // ends instead of hanging.
    static constexpr auto kStartDeadline = 10s;

    // The block captures this Recorder, which must therefore outlive each item made here.
    std::shared_ptr<platform::BlockOperation> item(const QString& name)
    {
        return platform::BlockOperation::create([this, name] {
            {
                const std::lock_guard lock(m_mutex);
                m_started << name;
                ++m_running;
                m_mostAtOnce = std::max(m_mostAtOnce, m_running);
            }
            // Notified after the inner block has unlocked, so a woken waiter can take the mutex at
            // once.
            m_changed.notify_all();
            m_release.wait(kStartDeadline);
            // The count falls before the block returns, while the item still holds its slot. A
            // successor started in that slot is thus not counted together with it, and a limit of
            // 1 gives a most of 1.
            const std::lock_guard lock(m_mutex);
            --m_running;
        });
    }
    QStringList started() const
    {
        const std::lock_guard lock(m_mutex);
        return m_started;
    }
    // The most items that ran at the same time.
    int mostAtOnce() const
    {
        const std::lock_guard lock(m_mutex);
        return m_mostAtOnce;
    }
    bool waitForStarts(int count) const
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked before sleeping, so starts that came before the call count too;
        // more starts than asked for also satisfy it.
        return m_changed.wait_for(lock, kStartDeadline, [&] { return m_started.size() >= count; });
    }
    // Signals add up: a release given before an item waits is kept for it. With one item running,
    // release(2) ends that one and lets the next pass straight through.
    void release(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            m_release.signal();
    }

private:
    // Mutable, like the condition variable, so the const readers can lock and wait.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QStringList m_started;
    int m_running = 0;
    int m_mostAtOnce = 0;
    platform::Semaphore m_release;
};

// Works on its own copy, so the recorded order stays available to the caller; used where items
// start in parallel and only the set of names is certain.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

TEST(LIFOOperationQueueTest, PlainQueueStartsNothingUntilALimitIsSet)
{
    LIFOOperationQueue queue;
    Recorder recorder;
    queue.addOperation(recorder.item("a"));
    queue.addOperation(recorder.item("b"));
    // Setting the limit is what starts work: "b" as the newest takes the one slot, and "a" follows
    // when "b" ends.
    queue.setMaxConcurrentOperations(1);
    // Had "a" started when it was added, it would hold the one slot and start first.
    ASSERT_TRUE(recorder.waitForStarts(1));
    EXPECT_EQ(recorder.started(), QStringList{"b"});
    recorder.release(2);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5s));
    EXPECT_EQ(recorder.started(), (QStringList{"b", "a"}));
    EXPECT_EQ(recorder.mostAtOnce(), 1);
}

// With a limit of 2, "c" and "b" start together in either order, so the first two names are
// compared sorted; "a" is left for the third place. With a limit of 1 the whole order is fixed.
TEST(LIFOOperationQueueTest, NewestReadyItemStartsFirst)
{
    struct Case {
        const char* name;
        int limit;
        QStringList expected;
    };
    const Case cases[] = {
        {"serial", 1, {"c", "b", "a"}},
        {"two at once", 2, {"c", "b", "a"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LIFOOperationQueue queue(test.limit);
        Recorder recorder;
        // Suspended while filling, so the queue chooses among all three; otherwise "a" would take
        // a free slot as soon as it was added.
        queue.setSuspended(true);
        for (const char* name : {"a", "b", "c"})
            queue.addOperation(recorder.item(name));
        queue.setSuspended(false);
        ASSERT_TRUE(recorder.waitForStarts(test.limit));
        // Items started together run in parallel: only their group is ordered.
        EXPECT_EQ(sorted(recorder.started().mid(0, test.limit)), sorted(test.expected.mid(0, test.limit)));
        recorder.release(3);
        ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(5s));
        EXPECT_EQ(recorder.started().mid(test.limit), test.expected.mid(test.limit));
        EXPECT_LE(recorder.mostAtOnce(), test.limit) << "never more than the limit";
    }
}

TEST(LIFOOperationQueueTest, FinishedItemMakesRoomForTheNewestWaitingOne)
{
    LIFOOperationQueue queue(2);
    Recorder recorder;
    queue.addOperation(recorder.item("a"));
    // Waiting here before adding "b" fixes the record as "a", "b"; with two free slots they could
    // otherwise be recorded in either order.
    ASSERT_TRUE(recorder.waitForStarts(1));
    queue.addOperation(recorder.item("b"));
    ASSERT_TRUE(recorder.waitForStarts(2));
    queue.addOperation(recorder.item("c"));
    queue.addOperation(recorder.item("d"));
    // The one signal may end "a" or "b"; the result is the same, as "d" is the newest waiting
    // item.
    recorder.release();
    // One slot came free: only the newest waiting item may take it.
    ASSERT_TRUE(recorder.waitForStarts(3));
    EXPECT_EQ(recorder.started(), (QStringList{"a", "b", "d"}));
    // Three more signals cover the three items left: the remaining one of "a" and "b", then "d"
    // and "c".
    recorder.release(3);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5s));
    EXPECT_EQ(recorder.started(), (QStringList{"a", "b", "d", "c"}));
    EXPECT_EQ(recorder.mostAtOnce(), 2);
}

// The front of operations() is the next to start. Adding "a", "b" and "a" again gives the list a,
// then b a, then a b: two entries, not three.
TEST(LIFOOperationQueueTest, ReAddingAPendingItemMovesItToTheFront)
{
    LIFOOperationQueue queue(1);
    Recorder recorder;
    queue.setSuspended(true);
    const auto a = recorder.item("a");
    queue.addOperation(a);
    queue.addOperation(recorder.item("b"));
    queue.addOperation(a);
    ASSERT_EQ(queue.operations().size(), 2U);
    EXPECT_EQ(queue.operations().front(), a);
    queue.setSuspended(false);
    recorder.release(2);
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(5s));
    EXPECT_EQ(recorder.started(), (QStringList{"a", "b"}));
}

TEST(LIFOOperationQueueTest, ItemWithUnfinishedDependencyIsPassedOver)
{
    LIFOOperationQueue queue(1);
    Recorder recorder;
    // Never added to the queue; the test runs it by hand to decide when the dependency is met.
    const auto gate = platform::BlockOperation::create([] {});
    const auto blocked = recorder.item("blocked");
    blocked->addDependency(gate);
    queue.setSuspended(true);
    queue.addOperation(recorder.item("older"));
    // Added last, so it would start first if its dependency were ignored.
    queue.addOperation(blocked);
    queue.setSuspended(false);
    ASSERT_TRUE(recorder.waitForStarts(1));
    EXPECT_EQ(recorder.started(), QStringList{"older"});
    recorder.release();
    // Nothing is added after this, so "blocked" has to be started by the end of "older" or of the
    // gate, whichever comes last.
    gate->start();
    recorder.release();
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(5s));
    EXPECT_EQ(recorder.started(), (QStringList{"older", "blocked"}));
}

// Seven items meet five slots. A running queue starts 0 to 4 as they arrive and leaves 5 and 6
// waiting; a suspended one holds all seven and then starts the newest five, 2 to 6.
TEST(LIFOOperationQueueTest, SuspensionTable)
{
    struct Case {
        const char* name;
        bool suspendedWhileAdding;
        // Items added to a running queue start as they come, so the oldest
        // fill the slots; a queue that held them starts the newest.
        QStringList firstStarts;
    };
    const Case cases[] = {
        {"running queue starts up to its limit as items come", false, {"0", "1", "2", "3", "4"}},
        {"suspended queue starts nothing until resumed, then fills every slot", true, {"2", "3", "4", "5", "6"}},
    };
    constexpr int kLimit = 5;
    constexpr int kItems = 7;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LIFOOperationQueue queue(kLimit);
        Recorder recorder;
        queue.setSuspended(test.suspendedWhileAdding);
        for (int i = 0; i < kItems; ++i)
            queue.addOperation(recorder.item(QString::number(i)));
        EXPECT_EQ(queue.suspended(), test.suspendedWhileAdding);
        queue.setSuspended(false);
        ASSERT_TRUE(recorder.waitForStarts(kLimit));
        // The expected names are listed in sorted order; single digits sort as text just as they
        // do as numbers.
        EXPECT_EQ(sorted(recorder.started().mid(0, kLimit)), test.firstStarts);
        recorder.release(kItems);
        ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(5s));
        EXPECT_EQ(recorder.started().size(), kItems);
        EXPECT_LE(recorder.mostAtOnce(), kLimit);
    }
}

TEST(LIFOOperationQueueTest, SuspendingLeavesRunningItemsAlone)
{
    LIFOOperationQueue queue(1);
    Recorder recorder;
    const auto running = recorder.item("running");
    queue.addOperation(running);
    ASSERT_TRUE(recorder.waitForStarts(1));
    queue.addOperation(recorder.item("waiting"));
    // Suspended before the release, so the slot comes free while the queue may not fill it.
    queue.setSuspended(true);
    recorder.release();
    EXPECT_TRUE(running->waitUntilFinished(5s)) << "suspending does not stop a running item";
    EXPECT_EQ(queue.operations().size(), 1U) << "the running item finished and left";
    // Had "waiting" taken the freed slot while suspended, it would start before the newer item.
    queue.addOperation(recorder.item("newer"));
    queue.setSuspended(false);
    ASSERT_TRUE(recorder.waitForStarts(2));
    EXPECT_EQ(recorder.started(), (QStringList{"running", "newer"}));
    recorder.release(2);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5s));
    EXPECT_EQ(recorder.started(), (QStringList{"running", "newer", "waiting"}));
}

TEST(LIFOOperationQueueTest, ItemsOwnCompletionBlockStillRuns)
{
    LIFOOperationQueue queue(1);
    // Atomic because the completion block may run on a worker thread while the test waits.
    std::atomic<int> completions = 0;
    const auto item = platform::BlockOperation::create([] {});
    item->setCompletionBlock([&] { ++completions; });
    queue.addOperation(item);
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(5s));
    // Read right after the wait, so the block must have run once by the time the wait returns.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(queue.operations().empty());
}

TEST(LIFOOperationQueueTest, CancellingFinishesPendingItemsSoWaitsReturn)
{
    LIFOOperationQueue queue(1);
    Recorder recorder;
    const auto running = recorder.item("running");
    const auto pending = recorder.item("pending");
    queue.addOperation(running);
    ASSERT_TRUE(recorder.waitForStarts(1));
    queue.addOperation(pending);
    queue.cancelAllOperations();
    EXPECT_TRUE(pending->waitUntilFinished(5s)) << "a pending item must not be dropped unfinished";
    EXPECT_TRUE(running->isCancelled());
    // The running block waits on the semaphore and does not look at its cancelled flag, so it
    // still needs a release to end.
    recorder.release();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5s));
    EXPECT_EQ(recorder.started(), QStringList{"running"}) << "the pending item never ran";
}

// ---- Look-ups of the operation queue -------------------------------------------------------

QVSyncOperation::Ptr operationOn(const QString& path, const QString& additionalPath = QString())
{
    auto operation = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
    operation->setPath(path);
    operation->setAdditionalPath(additionalPath);
    return operation;
}

// Linking from the child's side is enough for look-ups from the parent. Several tests drop the
// returned pointer and still expect the child to be found, so the parent has to keep it alive.
QVSyncOperation::Ptr childOf(const QVSyncOperation::Ptr& parent, const QString& path)
{
    auto child = operationOn(path);
    child->setParentOperation(parent);
    return child;
}

class OperationQueueLookupTest : public ::testing::Test {
protected:
    // Suspended so the operations stay queued and never start; they are given no delegate or
    // server.
    void SetUp() override { queue.setSuspended(true); }
    void TearDown() override
    {
        // These parents were never started, so their children go with them.
        for (const auto& operation : queue.syncOperations())
            operation->setChildOperations({});
        queue.cancelAllOperations();
    }

    QVSyncOperationQueue queue;
};

// "/a/b" lies directly in "/a", so it is the answer itself and its child "/a/b/c" is not listed;
// "/x/y" is outside the folder.
TEST_F(OperationQueueLookupTest, ListStopsAtAnOperationDirectlyInTheFolder)
{
    const auto folder = operationOn("/a/b");
    childOf(folder, "/a/b/c");
    const auto elsewhere = operationOn("/x/y");
    queue.addOperation(folder);
    queue.addOperation(elsewhere);
    const auto found = queue.listOperationsInPath("/a");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found.front(), folder);
}

// "/a" contains the folder and "/a/b" is the folder, so the search goes through both and returns
// "/a/b/c", the first operation directly inside.
TEST_F(OperationQueueLookupTest, ListDescendsIntoOperationsThatContainTheFolder)
{
    const auto top = operationOn("/a");
    const auto inner = childOf(top, "/a/b");
    const auto deep = childOf(inner, "/a/b/c");
    queue.addOperation(top);
    const auto found = queue.listOperationsInPath("/a/b");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found.front(), deep);
}

// As plain text "/a/bc" begins with "/a/b", but they are different folders; a text comparison
// would wrongly enter this tree.
TEST_F(OperationQueueLookupTest, PathsCompareWholeComponents)
{
    const auto top = operationOn("/a/b");
    childOf(top, "/a/b/file");
    queue.addOperation(top);
    EXPECT_TRUE(queue.listOperationsInPath("/a/bc").empty());
    EXPECT_EQ(queue.findOperation("/a/bc/file"), nullptr);
    EXPECT_NE(queue.findOperation("/a/b/file"), nullptr);
}

// The search must leave "/one" without a match and go on to the second tree, where it descends
// from "/two" through "/two/sub" to the file.
TEST_F(OperationQueueLookupTest, FindReachesAGrandchildOfALaterOperation)
{
    const auto first = operationOn("/one");
    childOf(first, "/one/x");
    const auto second = operationOn("/two", "/remote/two");
    const auto child = childOf(second, "/two/sub");
    const auto grandchild = childOf(child, "/two/sub/file");
    queue.addOperation(first);
    queue.addOperation(second);
    EXPECT_EQ(queue.findOperation("/two/sub/file"), grandchild);
    EXPECT_EQ(queue.findOperation("/remote/two"), second) << "the additional path counts too";
    EXPECT_EQ(queue.findOperation("/nowhere"), nullptr);
}

// Two operations carry "/shared", yet one is found: the first matches by its additional path,
// while the search does not enter "/t" because "/shared" is not below it. "/u" has no match and
// adds nothing.
TEST_F(OperationQueueLookupTest, FindAllGivesOneMatchPerTopLevelOperation)
{
    const auto first = operationOn("/s", "/shared");
    const auto second = operationOn("/t");
    childOf(second, "/shared");
    const auto third = operationOn("/u");
    queue.addOperation(first);
    queue.addOperation(second);
    queue.addOperation(third);
    EXPECT_EQ(queue.findAllOperations("/shared").size(), 1U)
        << "the child of /t is not below /t's paths, so it is never reached";
    EXPECT_EQ(queue.findAllOperations("/shared").front(), first);
}

} // namespace
