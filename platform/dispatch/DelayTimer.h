#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

namespace platform {

// One thread that fires delayed tasks at their due time (internal to the
// dispatch layer). A fired task should only hand work on (to a queue): it
// runs on the timer thread and holds up every later task while it runs.
// Tasks due at the same time fire in the order they were scheduled.
// Never destroyed, like the worker pool.
class DelayTimer {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    static DelayTimer& shared();

    void schedule(Clock::time_point due, Task task);

    // The time due times are measured on: real time, or in manual mode the
    // manual time, which only advance() moves (tests).
    Clock::time_point now() const;
    void setManualTime(bool manual);
    bool isManualTime() const;
    // Moves the manual time on; the tasks that come due fire (in order, on
    // the timer thread) without waiting for real time.
    void advance(Clock::duration by);

private:
    struct Entry {
        Clock::time_point due;
        std::uint64_t sequence;
        Task task;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };

    DelayTimer() = default;
    void run();

    Clock::time_point nowLocked() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::priority_queue<Entry, std::vector<Entry>, Later> m_entries;
    std::uint64_t m_nextSequence = 0;
    bool m_threadStarted = false;
    bool m_manual = false;
    Clock::time_point m_manualNow;
};

} // namespace platform
