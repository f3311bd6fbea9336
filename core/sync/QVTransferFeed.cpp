#include "core/sync/QVTransferFeed.h"

#include <algorithm>
#include <utility>

QVTransferFeed::QVTransferFeed(QStringList relativePaths, std::size_t room)
    : m_paths(std::move(relativePaths)), m_size(m_paths.size()), m_room(std::max<std::size_t>(room, 1))
{
}

std::optional<QString> QVTransferFeed::take()
{
    const std::lock_guard lock(m_mutex);
    if (m_cancelled || m_next >= m_paths.size())
        return std::nullopt;
    // The taken entry's memory goes now, not at the end of the pass.
    QString path = std::exchange(m_paths[m_next++], QString());
    ++m_inFlight;
    return path;
}

bool QVTransferFeed::hasRemaining() const
{
    const std::lock_guard lock(m_mutex);
    return !m_cancelled && m_next < m_paths.size();
}

void QVTransferFeed::release()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_inFlight > 0)
            --m_inFlight;
    }
    m_roomFreed.notify_all();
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
    {
        const std::lock_guard lock(m_mutex);
        dropped = !m_cancelled && m_next < m_paths.size();
        m_cancelled = true;
        m_paths = QStringList();
    }
    m_roomFreed.notify_all();
    m_cancellation.cancel();
    return dropped;
}
