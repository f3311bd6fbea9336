/*
 * Keeps a simulated time and the list of pauses under one mutex; sleep() and advance() move the
 * time, then pass the move on to the dispatch queues once the lock is released.
 */
#include "core/testsupport/QVManualClock.h"

#include "core/net/QVCancellation.h"
#include "platform/dispatch/DispatchQueue.h"

QVManualClock::QVManualClock(double start) : m_now(start) {}

double QVManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

bool QVManualClock::sleep(double seconds, const QVCancellation& cancellation)
{
    if (cancellation.isCancelled())
        return false;
    std::function<void(int)> hook;
    int index = 0;
    {
        std::lock_guard lock(m_mutex);
        m_now += seconds;
        index = int(m_sleeps.size());
        m_sleeps.append(seconds);
        // Copied so that it can run after the lock is released: a hook that calls now() or
        // advance() would otherwise deadlock on the non-recursive mutex.
        hook = m_hook;
    }
    moveDispatchTime(seconds);
    if (hook)
        hook(index);
    // Asked again because the hook may have cancelled during the pause.
    return !cancellation.isCancelled();
}

void QVManualClock::advance(double seconds)
{
    {
        std::lock_guard lock(m_mutex);
        m_now += seconds;
    }
    moveDispatchTime(seconds);
}

void QVManualClock::moveDispatchTime(double seconds)
{
    if (platform::DispatchQueue::isManualTime())
        platform::DispatchQueue::advanceTime(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)));
}

QList<double> QVManualClock::sleeps() const
{
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

void QVManualClock::setSleepHook(std::function<void(int)> hook)
{
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}
