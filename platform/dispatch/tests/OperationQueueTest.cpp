/*
 * Checks how the queue chooses, limits, holds back and cancels operations, and what its waits
 * report. The parameterised tests run the same scenario on five combinations of limit and order;
 * the plain ones bring a queue into one particular state first. Timing is steered by events rather
 * than sleeps: a manual operation occupies a slot or blocks a dependency until the test completes
 * it, and eventually() waits for a state to be reached before the next step relies on it. A short
 * wait that must fail shows that nothing moved, while a long one bounds what has to finish.
 */
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/tests/TestOperations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace platform;
using namespace platform::testing;

namespace {

// One queue configuration for the parameterised tests. A negative limit leaves the choice to the
// queue.
struct QueueShape {
    const char* name;
    int limit;
    OperationQueue::Order order;
};

const QueueShape kShapes[] = {
    {"SerialFifo", 1, OperationQueue::Order::Fifo},
    {"SerialLifo", 1, OperationQueue::Order::Lifo},
    {"FourFifo", 4, OperationQueue::Order::Fifo},
    {"FourLifo", 4, OperationQueue::Order::Lifo},
    {"DefaultFifo", OperationQueue::kDefaultMaxConcurrentOperationCount, OperationQueue::Order::Fifo},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QueueShape; without it a failure would show the parameter as raw bytes.
void PrintTo(const QueueShape& shape, std::ostream* out)
{
    *out << shape.name;
}

class QueueShapes : public ::testing::TestWithParam<QueueShape> {
protected:
    // Gives each call a fresh queue of the current shape, so no state carries over between tests
    // or rounds.
    std::unique_ptr<OperationQueue> makeQueue() const
    {
        auto queue = std::make_unique<OperationQueue>(QString::fromLatin1(GetParam().name), GetParam().order);
        queue->setMaxConcurrentOperationCount(GetParam().limit);
        return queue;
    }
};

// An operation that records its number when it runs.
Operation::Ptr recorder(Journal& journal, int number)
{
    // The block holds the journal by reference, so a test has to let the queue drain before its
    // journal goes out of scope.
    auto operation = BlockOperation::create([&journal, number] { journal.record(number); });
    operation->setName(QString::number(number));
    return operation;
}

} // namespace

// Operation 49 is added first and is the oldest, yet only operation 0 is ready. Each finish makes
// just one successor ready, so the result is 0 to 49 in every shape, even with four slots or
// newest-first order.
TEST_P(QueueShapes, ChainRunsInDependencyOrder)
{
    constexpr int kLength = 50;
    auto queue = makeQueue();
    Journal journal;
    std::vector<Operation::Ptr> chain;
    for (int i = 0; i < kLength; ++i) {
        chain.push_back(recorder(journal, i));
        if (i > 0)
            chain[i]->addDependency(chain[i - 1]);
    }
    // Added last first, so only the dependencies impose the order.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        queue->addOperation(*it);

    ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(kLongWait));
    std::vector<int> expected(kLength);
    for (int i = 0; i < kLength; ++i)
        expected[i] = i;
    EXPECT_EQ(journal.values(), expected);
    // An operation leaves the queue only after its completion block has run, so a successful wait
    // must also mean a count of zero.
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_P(QueueShapes, DiamondRunsTopFirstAndBottomLast)
{
    // Repeated because thread timing differs from round to round, and a lost readiness change may
    // show up only now and then.
    for (int round = 0; round < 50; ++round) {
        auto queue = makeQueue();
        Journal journal;
        auto top = recorder(journal, 0);
        auto left = recorder(journal, 1);
        auto right = recorder(journal, 2);
        auto bottom = recorder(journal, 3);
        left->addDependency(top);
        right->addDependency(top);
        bottom->addDependency(left);
        bottom->addDependency(right);
        // Passed with the bottom first and the top last, so neither the order of addition nor a
        // free slot can produce the right result by itself. The wait makes the journal complete
        // before it is read.
        ASSERT_TRUE(queue->addOperations({bottom, right, left, top}, true));

        // Only the two ends are fixed: left and right do not depend on each other, so 0, 1, 2, 3
        // and 0, 2, 1, 3 are both correct.
        const std::vector<int> order = journal.values();
        ASSERT_EQ(order.size(), 4u);
        EXPECT_EQ(order.front(), 0);
        EXPECT_EQ(order.back(), 3);
    }
}

// Four threads add operations while others are finishing, so starts triggered by additions and by
// completions compete for the same slots.
TEST_P(QueueShapes, LimitIsNeverExceededAndNoCompletionIsLost)
{
    constexpr int kRounds = 4;
    constexpr int kPerProducer = 250;
    constexpr int kProducers = 4;
    // The probe needs a real number to compare with, so a negative limit is replaced by the count
    // the queue uses for it, 64.
    const int limit = GetParam().limit < 0 ? OperationQueue::kSystemConcurrentOperationCount : GetParam().limit;
    auto queue = makeQueue();
    InFlightProbe probe;
    std::atomic<int> completions{0};
    std::atomic<int> runs{0};

    auto work = [&] {
        probe.enter();
        // Gives other threads a chance to enter while this operation is counted, which makes an
        // exceeded limit more likely to be seen.
        std::this_thread::yield();
        ++runs;
        probe.leave();
    };
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> producers;
        for (int producer = 0; producer < kProducers; ++producer) {
            producers.emplace_back([&, producer] {
                // A fixed seed for each producer and round, for instance 2 * 7919 + 1 = 15839 for
                // producer 2 in round 1, so the pattern of dependencies is the same in every run.
                std::mt19937 random(producer * 7919 + round);
                Operation::Ptr previous;
                for (int i = 0; i < kPerProducer; ++i) {
                    // Synchronous and asynchronous operations, some depending on
                    // an earlier one of the same producer.
                    Operation::Ptr operation;
                    // Indices 0, 3, 6 and so on up to 249 give 84 of the 250 operations the
                    // asynchronous kind.
                    if (i % 3 == 0)
                        operation = GlobalQueueOperation::create(work);
                    else
                        operation = BlockOperation::create(work);
                    // Set before the operation is added, because it may start and finish on a
                    // worker as soon as the queue has it.
                    operation->setCompletionBlock([&] { ++completions; });
                    // About one in four depends on its predecessor, which may be pending, running
                    // or already finished by now; the new operation must become ready in each
                    // case.
                    if (previous && random() % 4 == 0)
                        operation->addDependency(previous);
                    // A fatal assertion in a lambda returns from the lambda alone: it ends this
                    // producer, and the test goes on to the checks below.
                    ASSERT_TRUE(queue->addOperation(operation));
                    previous = operation;
                }
            });
        }
        for (auto& producer : producers)
            producer.join();
        ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(kLongWait));
        // The counter is never reset, so it must read 1000, 2000, 3000 and 4000 after the four
        // rounds. The exact comparison is valid because the wait covers completion blocks too.
        EXPECT_EQ(completions.load(), (round + 1) * kProducers * kPerProducer);
        EXPECT_EQ(queue->operationCount(), 0u);
    }
    EXPECT_EQ(runs.load(), completions.load());
    EXPECT_LE(probe.max(), limit);
    // Shows that the probe was entered at all; otherwise the upper bound would hold trivially.
    EXPECT_GE(probe.max(), 1);
}

// The 50 operations with even numbers depend on a blocker that never finishes, so they never
// become ready. Cancellation has to get them out despite that and despite the suspension.
TEST_P(QueueShapes, CancelAllDrainsPendingEvenWhenSuspended)
{
    auto queue = makeQueue();
    // Suspended before anything is added, so all 100 are certain to be pending when they are
    // counted.
    queue->setSuspended(true);
    std::atomic<int> runs{0};
    std::atomic<int> completions{0};
    auto blocker = ManualOperation::create(); // never started: not in any queue
    for (int i = 0; i < 100; ++i) {
        auto operation = BlockOperation::create([&] { ++runs; });
        operation->setCompletionBlock([&] { ++completions; });
        if (i % 2 == 0)
            operation->addDependency(blocker);
        queue->addOperation(operation);
    }
    EXPECT_EQ(queue->operationCount(), 100u);

    queue->cancelAllOperations();
    EXPECT_TRUE(queue->waitUntilAllOperationsAreFinished(kLongWait));
    // A cancelled pending operation still goes through start and finish: its block is skipped, but
    // its completion block runs.
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(completions.load(), 100);
}

// The shape's name becomes part of the test name, so the names in kShapes must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Shapes, QueueShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OperationQueue, CancelReachesRunningOperation)
{
    OperationQueue queue(QStringLiteral("cancel-running"));
    std::atomic<bool> entered{false};
    queue.addOperation(FunctionOperation::create([&](FunctionOperation& self) {
        entered = true;
        while (!self.isCancelled())
            std::this_thread::yield();
    }));
    // Cancelling before the block has started would drain it as a pending operation and never test
    // a running one.
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    EXPECT_FALSE(queue.waitUntilAllOperationsAreFinished(kShortWait));
    queue.cancelAllOperations();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(kLongWait));
}

// A waiting caller runs the operation itself only when it would start at once;
// otherwise it waits its turn behind what the queue holds, on a worker.
TEST(OperationQueue, AddAndWaitRunsOnTheCallerOnlyWhenTheQueueHasRoom)
{
    // One state of the queue when the caller arrives, and whether the operation is then expected
    // to run on the caller's thread.
    struct Case {
        const char* name;
        int limit;
        bool suspended;
        bool busy; // one operation already running
        bool onCaller;
    };
    const Case cases[] = {
        {"room", 2, false, false, true},
        {"room beside a running one", 2, false, true, true},
        {"full", 1, false, true, false},
        {"suspended", 2, true, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        OperationQueue queue(QString::fromLatin1(test.name));
        queue.setMaxConcurrentOperationCount(test.limit);
        auto running = ManualOperation::create();
        if (test.busy) {
            queue.addOperation(running);
            // The slot must really be taken before the caller arrives, or the "full" case could
            // find room.
            ASSERT_TRUE(eventually([&] { return running->isExecuting(); }));
        }
        queue.setSuspended(test.suspended);
        std::thread::id ranOn;
        std::size_t countWhileRunning = 0;
        auto waited = FunctionOperation::create([&](FunctionOperation&) {
            ranOn = std::this_thread::get_id();
            countWhileRunning = queue.operationCount();
        });
        // A separate thread makes the blocking call, leaving the test free to open the queue when
        // the operation has to wait.
        std::thread caller([&] { EXPECT_TRUE(queue.addOperationAndWait(waited)); });
        // Read before the join: afterwards the thread object no longer has the id of the thread it
        // ran.
        const std::thread::id callerId = caller.get_id();
        if (!test.onCaller) {
            // It waits in the queue until a slot frees.
            EXPECT_FALSE(waited->waitUntilFinished(kShortWait));
            queue.setSuspended(false);
            running->complete();
        }
        // The call returns only after the operation has finished, so the join also makes the plain
        // variables written by the block readable here.
        caller.join();
        EXPECT_TRUE(waited->isFinished());
        EXPECT_EQ(ranOn == callerId, test.onCaller);
        // It stands in the queue while it runs, beside the busy one if any.
        EXPECT_EQ(countWhileRunning, test.busy && test.onCaller ? 2u : 1u);
        running->complete();
        EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(kLongWait));
    }
}

// The operation ends only when it sees its cancellation, so it holds the single slot on the
// caller's thread for as long as the test needs.
TEST(OperationQueue, AddAndWaitOnTheCallerSeesCancelAllAndHoldsItsSlot)
{
    OperationQueue queue(QStringLiteral("add-and-wait"));
    queue.setMaxConcurrentOperationCount(1);
    std::atomic<bool> entered{false};
    auto waited = FunctionOperation::create([&](FunctionOperation& self) {
        entered = true;
        while (!self.isCancelled())
            std::this_thread::yield();
    });
    std::thread caller([&] { EXPECT_TRUE(queue.addOperationAndWait(waited)); });
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    // The slot is taken: another operation waits.
    std::atomic<bool> otherRan{false};
    queue.addOperationWithBlock([&] { otherRan = true; });
    EXPECT_FALSE(queue.waitUntilAllOperationsAreFinished(kShortWait));
    EXPECT_FALSE(otherRan.load());
    // Does two things at once: it lets the running operation leave its loop and drains the one
    // still pending behind it.
    queue.cancelAllOperations();
    caller.join();
    EXPECT_TRUE(waited->isCancelled());
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(kLongWait));
}

TEST(OperationQueue, SuspendHoldsPendingAndLeavesRunningAlone)
{
    OperationQueue queue(QStringLiteral("suspend"));
    // With two slots and one operation running, a slot stays free, so only the suspension can be
    // what holds the next ten back.
    queue.setMaxConcurrentOperationCount(2);
    auto running = ManualOperation::create();
    queue.addOperation(running);
    ASSERT_TRUE(eventually([&] { return running->isExecuting(); }));

    queue.setSuspended(true);
    EXPECT_TRUE(queue.isSuspended());
    std::atomic<int> runs{0};
    for (int i = 0; i < 10; ++i)
        queue.addOperationWithBlock([&] { ++runs; });
    running->complete(); // a finish while suspended starts nothing
    EXPECT_FALSE(queue.waitUntilAllOperationsAreFinished(kShortWait));
    EXPECT_EQ(runs.load(), 0);
    // The completed operation has left the queue, and the ten pending ones remain.
    EXPECT_EQ(queue.operationCount(), 10u);

    queue.setSuspended(false);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(kLongWait));
    EXPECT_EQ(runs.load(), 10);
}

TEST(OperationQueue, OrderPicksOldestOrNewestReadyOperation)
{
    struct Case {
        OperationQueue::Order order;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {OperationQueue::Order::Fifo, {1, 2, 3, 4, 5}},
        {OperationQueue::Order::Lifo, {5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        OperationQueue queue(QStringLiteral("order"), c.order);
        queue.setMaxConcurrentOperationCount(1);
        // Held until all five are pending; otherwise the first could start on arrival and the
        // newest-first case would not begin with 5.
        queue.setSuspended(true);
        Journal journal;
        for (int i = 1; i <= 5; ++i)
            queue.addOperation(recorder(journal, i));
        queue.setSuspended(false);
        ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(kLongWait));
        EXPECT_EQ(journal.values(), c.expected);
    }
}

// After the second addition of the first operation the pending ones are, oldest to newest, 2, 3,
// 1. So 1 starts, then 3 is passed over because its dependency is unfinished, and 2 runs.
TEST(OperationQueue, LifoPassesOverUnreadyNewestAndReaddingMakesNewest)
{
    OperationQueue queue(QStringLiteral("lifo"), OperationQueue::Order::Lifo);
    queue.setMaxConcurrentOperationCount(1);
    queue.setSuspended(true);
    Journal journal;
    auto blocker = ManualOperation::create();
    auto first = recorder(journal, 1);
    auto second = recorder(journal, 2);
    auto waiting = recorder(journal, 3);
    waiting->addDependency(blocker);
    queue.addOperation(first);
    queue.addOperation(second);
    queue.addOperation(waiting);
    EXPECT_TRUE(queue.addOperation(first)); // now the newest, still once
    EXPECT_EQ(queue.operationCount(), 3u);

    queue.setSuspended(false);
    ASSERT_TRUE(eventually([&] { return journal.values().size() == 2; }));
    EXPECT_EQ(journal.values(), (std::vector<int>{1, 2}));
    // The blocker stands in no queue, so the test starts it by hand. Its completion is then the
    // only event that can make the idle queue look at operation 3 again.
    blocker->start();
    blocker->complete();
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(kLongWait));
    EXPECT_EQ(journal.values(), (std::vector<int>{1, 2, 3}));
}

TEST(OperationQueue, DependencyInAnotherQueueReleasesTheOperation)
{
    OperationQueue upstream(QStringLiteral("upstream"));
    OperationQueue downstream(QStringLiteral("downstream"));
    Journal journal;
    auto gate = ManualOperation::create();
    auto after = recorder(journal, 2);
    after->addDependency(gate);
    downstream.addOperation(after);
    upstream.addOperation(gate);
    // The dependent operation has a free queue to itself, so only the gate in the other queue can
    // be holding it.
    EXPECT_FALSE(downstream.waitUntilAllOperationsAreFinished(kShortWait));

    // Recorded before the gate opens, so a dependent operation that ran too early would put 2
    // ahead of 1.
    journal.record(1);
    gate->complete();
    EXPECT_TRUE(downstream.waitUntilAllOperationsAreFinished(kLongWait));
    EXPECT_EQ(journal.values(), (std::vector<int>{1, 2}));
}

TEST(OperationQueue, RefusesOperationsItCannotRun)
{
    OperationQueue one(QStringLiteral("one"));
    OperationQueue other(QStringLiteral("other"));
    // Keeps the queued operation pending, so that it is still held here when the other queue is
    // offered it.
    one.setSuspended(true);
    auto queued = BlockOperation::create([] {});
    auto finished = BlockOperation::create([] {});
    // Run directly, outside a queue, so it is already finished when it is offered.
    finished->start();

    EXPECT_FALSE(one.addOperation(nullptr));
    EXPECT_FALSE(one.addOperation(finished));
    EXPECT_TRUE(one.addOperation(queued));
    EXPECT_FALSE(other.addOperation(queued));
    // A refusal must leave no trace: the operation still stands once in its first queue and not at
    // all in the second.
    EXPECT_EQ(one.operations(), (std::vector<Operation::Ptr>{queued}));
    EXPECT_EQ(other.operationCount(), 0u);
    one.setSuspended(false);
    EXPECT_TRUE(one.waitUntilAllOperationsAreFinished(kLongWait));
}

TEST(OperationQueue, LimitOfZeroStartsNothingUntilRaised)
{
    OperationQueue queue(QStringLiteral("zero"));
    queue.setMaxConcurrentOperationCount(0);
    std::atomic<int> runs{0};
    queue.addOperationWithBlock([&] { ++runs; });
    EXPECT_FALSE(queue.waitUntilAllOperationsAreFinished(kShortWait));
    // Raising the limit has to trigger a start by itself, as nothing is added or finished here
    // that could do so.
    queue.setMaxConcurrentOperationCount(1);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(kLongWait));
    EXPECT_EQ(runs.load(), 1);
}

TEST(OperationQueue, WaitFromOwnOperationDoesNotHang)
{
    OperationQueue queue(QStringLiteral("self-wait"));
    std::atomic<int> answer{-1};
    // The operation stands in the queue while it runs, so from inside it the queue can never be
    // empty and the wait must report false, stored as 0. The initial -1 would reveal a block that
    // never ran.
    queue.addOperationWithBlock([&] { answer = queue.waitUntilAllOperationsAreFinished(kLongWait) ? 1 : 0; });
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(kLongWait));
    EXPECT_EQ(answer.load(), 0);
}

TEST(OperationQueue, DestructionCancelsWhatIsPending)
{
    std::atomic<int> runs{0};
    // Holds its own references, so the operations can still be examined after the queue is gone.
    std::vector<Operation::Ptr> operations;
    {
        OperationQueue queue(QStringLiteral("short-lived"));
        // Keeps all 20 pending until the end of the scope, where the destructor has to cancel
        // them.
        queue.setSuspended(true);
        for (int i = 0; i < 20; ++i)
            operations.push_back(queue.addOperationWithBlock([&] { ++runs; }));
    }
    for (const auto& operation : operations) {
        EXPECT_TRUE(operation->waitUntilFinished(kLongWait));
        EXPECT_TRUE(operation->isCancelled());
    }
    EXPECT_EQ(runs.load(), 0);
}
