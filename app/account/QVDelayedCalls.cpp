/*
 * Runs work after a pause and counts it in m_running from booking until it ends or is cancelled,
 * which is what waitUntilIdle waits on.
 */
#include "app/account/QVDelayedCalls.h"

QVDelayedCalls::~QVDelayedCalls()
{
    close();
    waitUntilIdle();
}

void QVDelayedCalls::close()
{
    std::lock_guard lock(m_mutex);
    m_closing = true;
    for (auto& [id, delayed] : m_pending) {
        // A cancelled call never reaches finished(), so its share of the count is taken back here.
        if (delayed.cancel())
            --m_running;
    }
    m_pending.clear();
    m_done.notify_all();
}

void QVDelayedCalls::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_running == 0; });
}

void QVDelayedCalls::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    // Held across the booking: work with no delay may start at once, and its erase must wait until
    // the entry is in the map.
    std::lock_guard lock(m_mutex);
    if (m_closing)
        return;
    const quint64 id = ++m_nextId;
    ++m_running;
    m_pending.emplace(id, platform::DispatchQueue::global().asyncAfter(delay, [this, id, work = std::move(work)] {
        {
            std::lock_guard started(m_mutex);
            m_pending.erase(id);
        }
        work();
        finished();
    }));
}

void QVDelayedCalls::finished()
{
    std::lock_guard lock(m_mutex);
    --m_running;
    m_done.notify_all();
}

int QVDelayedCalls::pendingCount()
{
    std::lock_guard lock(m_mutex);
    return int(m_pending.size());
}
