/*
 * Keeps one flag under a mutex and uses a condition variable to wake waiting threads when it is
 * set.
 */
#include "core/net/QVCancellation.h"

#include <chrono>

void QVCancellation::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

bool QVCancellation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool QVCancellation::waitFor(double seconds) const
{
    std::unique_lock lock(m_mutex);
    if (seconds > 0) {
        // The predicate absorbs spurious wake-ups and ends the wait at once if the flag is already
        // set.
        m_changed.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return m_cancelled; });
    }
    return m_cancelled;
}
