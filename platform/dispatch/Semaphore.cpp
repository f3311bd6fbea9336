#include "platform/dispatch/Semaphore.h"

namespace platform {

Semaphore::Semaphore(long initialCount) : m_count(initialCount) {}

bool Semaphore::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!detail::waitFor(m_available, lock, timeout, [this] { return m_count > 0; }))
        return false;
    --m_count;
    return true;
}

void Semaphore::signal()
{
    // Notified under the lock: a waiter that wakes may destroy the semaphore
    // at once, so nothing may touch it after the mutex is released.
    std::lock_guard lock(m_mutex);
    ++m_count;
    m_available.notify_one();
}

long Semaphore::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

} // namespace platform
