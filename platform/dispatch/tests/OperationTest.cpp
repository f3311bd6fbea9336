/*
 * Pins down the life cycle of an operation as seen from outside: starting, cancelling, finishing,
 * dependencies and observers. Tests whose work ends inside start() read their results straight
 * after it, while FunctionOperation and ManualOperation hold an operation in the executing state
 * so that it can be looked at halfway. Waits use kLongWait where the operation must finish and
 * kShortWait where the wait must time out.
 */
#include "platform/dispatch/BlockOperation.h"
#include "platform/dispatch/tests/TestOperations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace platform;
using namespace platform::testing;

TEST(Operation, SynchronousOperationRunsOnceAndCompletesBeforeWaitReturns)
{
    std::atomic<int> runs{0};
    std::atomic<bool> completionSawFinished{false};
    auto operation = BlockOperation::create([&] { ++runs; });
    int completions = 0;
    operation->setCompletionBlock([&] {
        // No lock of the operation is held here: these calls must not block.
        completionSawFinished = operation->isFinished() && operation->dependencies().empty();
        ++completions;
    });

    EXPECT_EQ(operation->state(), Operation::State::Pending);
    operation->start();
    operation->start(); // a second start does nothing

    EXPECT_TRUE(operation->waitUntilFinished(kLongWait));
    EXPECT_EQ(runs.load(), 1);
    // Read only after the wait, so a completion block that ran later than the wake-up could show
    // up as 0 here.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(completionSawFinished.load());
    EXPECT_FALSE(operation->isExecuting());
}

TEST(Operation, CancelledBeforeStartFinishesWithoutRunning)
{
    bool ran = false;
    bool completed = false;
    auto operation = BlockOperation::create([&] { ran = true; });
    operation->setCompletionBlock([&] { completed = true; });

    operation->cancel();
    EXPECT_TRUE(operation->isReady());
    // start() is still called after cancel(): the work must be skipped, so ran stays false, yet
    // the completion block must run.
    operation->start();

    EXPECT_TRUE(operation->waitUntilFinished(kLongWait));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(operation->isCancelled());
}

TEST(Operation, CancelDuringRunIsSeenByMain)
{
    std::atomic<bool> entered{false};
    auto operation = FunctionOperation::create([&](FunctionOperation& self) {
        entered = true;
        // Leaves the loop only once the cancellation is visible through self; otherwise the long
        // wait below times out.
        while (!self.isCancelled())
            std::this_thread::yield();
    });
    // The work runs inside start() and blocks it, so it needs a thread of its own.
    std::thread runner([&] { operation->start(); });
    // Without this wait cancel() could come before start(), and the work would be skipped instead
    // of interrupted.
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    EXPECT_TRUE(operation->isExecuting());
    EXPECT_FALSE(operation->waitUntilFinished(kShortWait));

    operation->cancel();
    EXPECT_TRUE(operation->waitUntilFinished(kLongWait));
    runner.join();
}

TEST(Operation, AsynchronousOperationStaysExecutingUntilItFinishesFromAnotherThread)
{
    auto operation = ManualOperation::create();
    std::atomic<int> completions{0};
    operation->setCompletionBlock([&] { ++completions; });

    operation->start();
    EXPECT_EQ(operation->mainCalls(), 1);
    // main() has already returned, but an asynchronous operation goes on executing until finish()
    // is called, here through complete().
    EXPECT_TRUE(operation->isExecuting());
    EXPECT_FALSE(operation->waitUntilFinished(kShortWait));

    std::thread finisher([&] { operation->complete(); });
    EXPECT_TRUE(operation->waitUntilFinished(kLongWait));
    // Joined first, so the two complete() calls follow each other and do not race.
    finisher.join();
    operation->complete(); // finishing twice has the effect of once
    EXPECT_EQ(completions.load(), 1);
    EXPECT_TRUE(operation->isFinished());
}

TEST(Operation, ReadinessFollowsDependenciesAndIsTold)
{
    auto first = ManualOperation::create();
    auto second = ManualOperation::create();
    auto dependent = BlockOperation::create([] {});
    std::atomic<int> readinessTold{0};
    dependent->addStateObserver([&](Operation&, Operation::Change change) {
        if (change == Operation::Change::Readiness)
            ++readinessTold;
    });

    dependent->addDependency(first);
    dependent->addDependency(second);
    dependent->addDependency(first); // listed once
    dependent->addDependency(dependent); // refused
    // Four calls leave two entries, first and second: the repeat and the self-dependency add
    // nothing.
    EXPECT_EQ(dependent->dependencies().size(), 2u);
    EXPECT_FALSE(dependent->isReady());

    first->start();
    first->complete();
    EXPECT_FALSE(dependent->isReady());
    // Earlier steps may have sent readiness notices too, so only growth from this count on is
    // tested.
    const int toldBefore = readinessTold.load();
    second->start();
    second->complete();
    EXPECT_TRUE(dependent->isReady());
    EXPECT_GT(readinessTold.load(), toldBefore);
}

TEST(Operation, RemovingOrCancellingMakesReady)
{
    // Never started, so it cannot finish and readiness can come only from the removal or the
    // cancellation.
    auto blocker = ManualOperation::create();
    auto removed = BlockOperation::create([] {});
    auto cancelled = BlockOperation::create([] {});
    removed->addDependency(blocker);
    cancelled->addDependency(blocker);

    removed->removeDependency(blocker);
    EXPECT_TRUE(removed->isReady());
    EXPECT_TRUE(removed->dependencies().empty());

    EXPECT_FALSE(cancelled->isReady());
    cancelled->cancel();
    EXPECT_TRUE(cancelled->isReady());
}

TEST(Operation, ExceptionInMainEndsTheOperation)
{
    auto operation = BlockOperation::create([] { throw std::runtime_error("broken"); });
    bool completed = false;
    operation->setCompletionBlock([&] { completed = true; });
    // The exception has to stay inside start(); if it escaped, the checks below would not be
    // reached.
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(completed);
}

TEST(Operation, ObserversSeeStartAndFinishInOrder)
{
    auto operation = ManualOperation::create();
    Journal changes;
    operation->addStateObserver([&](Operation&, Operation::Change change) {
        // Readiness notices are left out because only the order of start and finish is compared.
        if (change != Operation::Change::Readiness)
            changes.record(int(change));
    });
    const auto ignored = operation->addStateObserver([&](Operation&, Operation::Change) { changes.record(-1); });
    // If the removed observer were still called, a -1 in the journal would break the comparison at
    // the end.
    operation->removeStateObserver(ignored);

    operation->start();
    operation->complete();
    EXPECT_EQ(changes.values(), (std::vector<int>{int(Operation::Change::Started), int(Operation::Change::Finished)}));
}
