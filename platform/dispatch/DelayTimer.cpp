/*
 * Keeps delayed tasks in a heap and runs them one at a time on a detached thread that the first
 * schedule() starts. Changes to the heap or the clock signal m_changed, after which run() judges
 * the earliest entry afresh. m_mutex guards all state but is not held while a task runs.
 */
#include "platform/dispatch/DelayTimer.h"

#include "platform/dispatch/Guarded.h"

#include <thread>

namespace platform {

DelayTimer& DelayTimer::shared()
{
    // Leaked on purpose: the detached timer thread may run at process exit.
    static DelayTimer* timer = new DelayTimer;
    return *timer;
}

void DelayTimer::schedule(Clock::time_point due, Task task)
{
    std::lock_guard lock(m_mutex);
    m_entries.push(Entry{due, m_nextSequence++, std::move(task)});
    if (!m_threadStarted) {
        m_threadStarted = true;
        std::thread([this] { run(); }).detach();
    }
    // The new entry may be due before the one the thread is waiting for.
    m_changed.notify_one();
}

DelayTimer::Clock::time_point DelayTimer::now() const
{
    std::lock_guard lock(m_mutex);
    return nowLocked();
}

// The caller must hold m_mutex.
DelayTimer::Clock::time_point DelayTimer::nowLocked() const
{
    return m_manual ? m_manualNow : Clock::now();
}

void DelayTimer::setManualTime(bool manual)
{
    std::lock_guard lock(m_mutex);
    // Manual time takes over from the present moment; turning it on again does not reset it.
    if (manual && !m_manual)
        m_manualNow = Clock::now();
    m_manual = manual;
    m_changed.notify_one();
}

bool DelayTimer::isManualTime() const
{
    std::lock_guard lock(m_mutex);
    return m_manual;
}

void DelayTimer::advance(Clock::duration by)
{
    std::lock_guard lock(m_mutex);
    m_manualNow += by;
    m_changed.notify_one();
}

void DelayTimer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_entries.empty()) {
            m_changed.wait(lock);
            continue;
        }
        // A copy, since the heap can change while the wait releases the lock.
        const Clock::time_point due = m_entries.top().due;
        if (nowLocked() < due) {
            // Manual time moves only by advance(), which wakes the thread.
            if (m_manual)
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, due);
            continue;
        }
        // priority_queue::top() is const; the entry is popped right after.
        Task task = std::move(const_cast<Entry&>(m_entries.top()).task);
        m_entries.pop();
        // The mutex is not recursive: a task that calls schedule() would otherwise deadlock.
        lock.unlock();
        detail::runGuarded("delayed task", QString(), task);
        // Destroys the captures before the lock is taken again.
        task = nullptr;
        lock.lock();
    }
}

} // namespace platform
