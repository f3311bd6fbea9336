#include "platform/dispatch/WorkerPool.h"

#include "platform/dispatch/Guarded.h"
#include "platform/log/Log.h"

#include <thread>

namespace platform {

WorkerPool& WorkerPool::shared()
{
    // Leaked on purpose: detached workers may still run at process exit.
    static WorkerPool* pool = new WorkerPool;
    return *pool;
}

void WorkerPool::submit(Task task)
{
    std::unique_lock lock(m_mutex);
    m_tasks.push_back(std::move(task));
    // Every queued task needs an idle thread of its own, or a new one.
    if (m_tasks.size() <= m_idle) {
        // Woken after the lock is released, so the worker does not wake only to wait for it.
        lock.unlock();
        m_wake.notify_one();
        return;
    }
    if (m_threads >= kMaxThreads) {
        if (!m_warnedFull) {
            m_warnedFull = true;
            QV_LOG("worker pool full (%zu threads); tasks wait for a free thread", m_threads);
        }
        return;
    }
    ++m_threads;
    lock.unlock();
    std::thread([this] { work(); }).detach();
}

std::size_t WorkerPool::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_threads;
}

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_tasks.empty()) {
            ++m_idle;
            const bool woken = m_wake.wait_for(lock, kIdleExit, [this] { return !m_tasks.empty(); });
            --m_idle;
            if (!woken) {
                --m_threads;
                return;
            }
        }
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        runTask(task);
        task = nullptr; // release what the task captured before sleeping
        lock.lock();
    }
}

void WorkerPool::runTask(Task& task)
{
    detail::runGuarded("worker task", QString(), task);
}

} // namespace platform
