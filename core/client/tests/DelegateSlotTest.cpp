/*
 * Checks that clearing a delegate slot waits for a Use held by another thread, and that this wait
 * has a limit. In both tests the worker signals a promise once it holds its Use, so the clearing
 * surely starts while the call is under way.
 */
#include "core/client/QVDelegateSlot.h"
#include "core/client/tests/RecordingClientDelegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A service ending while a worker is inside one of its reports: clearing the
// delegate must not return before that report is over.
TEST(DelegateSlot, ClearingWaitsForTheCallUnderWayAndLaterUsesFindNone)
{
    RecordingClientDelegate delegate;
    QVDelegateSlot slot;
    slot.set(&delegate);
    std::promise<void> entered;
    std::atomic<bool> callOver{false};
    std::thread worker([&] {
        const QVDelegateSlot::Use use = slot.use();
        ASSERT_TRUE(use);
        entered.set_value();
        std::this_thread::sleep_for(200ms);
        callOver = true;
    });
    entered.get_future().wait();

    EXPECT_TRUE(slot.set(nullptr));
    // Already true only if set() waited out the worker's sleep.
    EXPECT_TRUE(callOver);
    EXPECT_FALSE(slot.use());
    worker.join();
}

TEST(DelegateSlot, ClearingGivesUpAtItsLimitWhenACallDoesNotEnd)
{
    RecordingClientDelegate delegate;
    QVDelegateSlot slot;
    slot.set(&delegate);
    std::promise<void> entered;
    std::promise<void> release;
    std::thread worker([&] {
        const QVDelegateSlot::Use use = slot.use();
        entered.set_value();
        release.get_future().wait();
    });
    entered.get_future().wait();

    // The worker waits for release, which is set only afterwards, so the 50 ms must run out.
    EXPECT_FALSE(slot.set(nullptr, 50ms));
    release.set_value();
    worker.join();
    EXPECT_TRUE(slot.set(nullptr, 50ms));
}

} // namespace
