/*
 * Hands out a pass's paths one at a time and counts the operations in flight. The feeding loop
 * calls waitForRoom() and then take(); each taken path must be matched by one release(), which
 * wakes the loop. One mutex guards the shared state, and wake-ups are sent after it is unlocked.
 */
#include "core/sync/QVTransferFeed.h"

#include <algorithm>
#include <utility>

// m_size reads m_paths after the move, which relies on m_paths being declared first. A room of 0
// becomes 1, or waitForRoom() would block until a cancel.
QVTransferFeed::QVTransferFeed(Paths relativePaths, std::size_t room)
    : m_paths(std::move(relativePaths)), m_size(qsizetype(m_paths.size())), m_room(std::max<std::size_t>(room, 1))
{
}

std::optional<QString> QVTransferFeed::take()
{
    const std::lock_guard lock(m_mutex);
    if (m_cancelled || m_next >= m_paths.size())
        return std::nullopt;
    ++m_inFlight;
    return m_paths.pathAt(m_next++);
}

bool QVTransferFeed::hasRemaining() const
{
    const std::lock_guard lock(m_mutex);
    return !m_cancelled && m_next < m_paths.size();
}

void QVTransferFeed::release()
{
    std::shared_ptr<QVCancellation> drained;
    {
        const std::lock_guard lock(m_mutex);
        if (m_inFlight > 0)
            --m_inFlight;
        // With a backlog of 4, this fires when the count falls to 3. The exchange makes it fire
        // once.
        if (m_drained && m_inFlight < m_drainedBelow)
            drained = std::exchange(m_drained, nullptr);
    }
    m_roomFreed.notify_all();
    if (drained)
        drained->cancel();
}

std::shared_ptr<const QVCancellation> QVTransferFeed::drained(std::size_t backlog)
{
    auto wake = std::make_shared<QVCancellation>();
    const std::lock_guard lock(m_mutex);
    if (m_cancelled || m_inFlight < backlog) {
        wake->cancel();
        return wake;
    }
    m_drained = wake;
    m_drainedBelow = backlog;
    return wake;
}

bool QVTransferFeed::waitForRoom()
{
    std::unique_lock lock(m_mutex);
    m_roomFreed.wait(lock, [this] { return m_cancelled || m_inFlight < m_room; });
    return !m_cancelled;
}

bool QVTransferFeed::cancel()
{
    bool dropped = false;
    std::shared_ptr<QVCancellation> drained;
    {
        const std::lock_guard lock(m_mutex);
        dropped = !m_cancelled && m_next < m_paths.size();
        m_cancelled = true;
        m_paths.clear();
        drained = std::exchange(m_drained, nullptr);
    }
    m_roomFreed.notify_all();
    m_cancellation.cancel();
    if (drained)
        drained->cancel();
    return dropped;
}
