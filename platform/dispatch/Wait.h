#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Time-outs shared by every waiting call of the dispatch layer. A wait takes
// a time-out in milliseconds; kWaitForever waits without a limit (use it only
// where the thing awaited is certain to come: the UI thread never does).

namespace platform {

inline constexpr std::chrono::milliseconds kWaitForever = std::chrono::milliseconds::max();

namespace detail {

// condition_variable::wait_for with kWaitForever would overflow the clock, so
// an unlimited wait takes the plain wait. Returns the predicate's last value.
template <class Predicate>
bool waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
             std::chrono::milliseconds timeout, Predicate predicate)
{
    if (timeout == kWaitForever) {
        condition.wait(lock, predicate);
        return true;
    }
    return condition.wait_for(lock, timeout, predicate);
}

} // namespace detail
} // namespace platform
