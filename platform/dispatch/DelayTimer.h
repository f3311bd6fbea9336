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

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::priority_queue<Entry, std::vector<Entry>, Later> m_entries;
    std::uint64_t m_nextSequence = 0;
    bool m_threadStarted = false;
};

} // namespace platform
