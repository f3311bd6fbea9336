/*
 * Exercises the semaphore's counting and time-outs and the recursive lock's nesting, with extra
 * threads where blocking or ownership matters. Whether the lock is free is probed from a second
 * thread, because the owner may take it again and would learn nothing from trying.
 */
#include "platform/dispatch/RecursiveLock.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/tests/TestOperations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace platform;
using namespace platform::testing;

TEST(Semaphore, WaitTimesOutWithoutSignal)
{
    Semaphore semaphore;
    EXPECT_FALSE(semaphore.wait(std::chrono::milliseconds(10)));
    // A zero time-out makes the wait a poll: it looks at the count, finds 0 and gives up.
    EXPECT_FALSE(semaphore.wait(std::chrono::milliseconds(0)));
}

TEST(Semaphore, SignalsAreCountedAndKeptForLaterWaits)
{
    Semaphore semaphore(1);
    semaphore.signal();
    semaphore.signal();
    // The initial 1 plus two signals make 3, so exactly three polls succeed below and the fourth
    // wait fails.
    EXPECT_EQ(semaphore.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore.wait(std::chrono::milliseconds(0)));
    EXPECT_FALSE(semaphore.wait(std::chrono::milliseconds(1)));
}

TEST(Semaphore, EverySignalWakesExactlyOneWaiter)
{
    constexpr int kWaiters = 8;
    Semaphore semaphore;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            if (semaphore.wait(kLongWait))
                ++woken;
        });
    }
    // Some signals may come before their waiter has reached wait(); the count keeps them, so all
    // eight threads still pass.
    for (int i = 0; i < kWaiters; ++i)
        semaphore.signal();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), kWaiters);
    EXPECT_EQ(semaphore.count(), 0);
}

TEST(RecursiveLock, OwnerMayRelockOthersWaitForFullRelease)
{
    RecursiveLock lock;
    // Takes and releases on the same new thread, since only the holder may unlock.
    auto tryFromOtherThread = [&] {
        bool taken = false;
        std::thread other([&] {
            taken = lock.tryLock();
            if (taken)
                lock.unlock();
        });
        other.join();
        return taken;
    };

    {
        RecursiveLock::Guard outer(lock);
        RecursiveLock::Guard inner(lock);
        // A third level on top of the two guards; without its own unlock() the lock would stay
        // held after the scope.
        EXPECT_TRUE(lock.tryLock());
        lock.unlock();
        EXPECT_FALSE(tryFromOtherThread());
    }
    EXPECT_TRUE(tryFromOtherThread());
    {
        std::scoped_lock standard(lock);
        EXPECT_FALSE(tryFromOtherThread());
    }
}

TEST(RecursiveLock, ProtectsSharedCounter)
{
    RecursiveLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                RecursiveLock::Guard outer(lock);
                RecursiveLock::Guard inner(lock);
                ++counter;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
}
