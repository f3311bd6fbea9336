#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

// The worker threads behind every queue of the dispatch layer (internal).
//
// A task never waits for a free thread while fewer than kMaxThreads exist:
// when no idle thread can take it, a new thread starts. So a task that
// blocks (a connection waiting on the network, a sync() on another queue)
// never holds up tasks of other queues. Threads left idle for kIdleExit end.
// The shared pool is never destroyed, so a worker never outlives it.
class WorkerPool {
public:
    using Task = std::function<void()>;

    static constexpr std::size_t kMaxThreads = 512;
    static constexpr std::chrono::seconds kIdleExit{30};

    static WorkerPool& shared();

    void submit(Task task);

    std::size_t threadCount() const;

private:
    WorkerPool() = default;
    void work();
    void runTask(Task& task);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_warnedFull = false;
};

} // namespace platform
