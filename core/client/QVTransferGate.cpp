/*
 * Turns three separate hold reasons into one suspended state on the work queues. Each setter
 * changes its own flags under m_mutex and calls applyLocked(), which combines them, sets the
 * queues and wakes the waiters. waitWhileHeld() looks at the queue of the operation's direction,
 * not at the flags, so these reasons do not stop a download when downloads are not held.
 */
#include "core/client/QVTransferGate.h"

#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVSyncOperation.h"

QVTransferGate::QVTransferGate(LIFOOperationQueue& uploads, LIFOOperationQueue& downloads, bool downloadsHeld)
    : m_uploads(uploads), m_downloads(downloads), m_downloadsHeld(downloadsHeld)
{
}

void QVTransferGate::suspend()
{
    std::lock_guard lock(m_mutex);
    m_suspendedByOwner = true;
    applyLocked();
}

void QVTransferGate::resume()
{
    std::lock_guard lock(m_mutex);
    m_suspendedByOwner = false;
    applyLocked();
}

void QVTransferGate::updateConnectivity(std::optional<bool> offline, std::optional<bool> maintenance)
{
    std::lock_guard lock(m_mutex);
    if (offline)
        m_offline = *offline;
    if (maintenance)
        m_maintenance = *maintenance;
    applyLocked();
}

bool QVTransferGate::isSuspended() const
{
    // Uploads are held in both modes, so their queue answers for the gate.
    return m_uploads.suspended();
}

void QVTransferGate::applyLocked()
{
    const bool held = m_suspendedByOwner || m_offline || m_maintenance;
    m_uploads.setSuspended(held);
    if (m_downloadsHeld)
        m_downloads.setSuspended(held);
    m_changed.notify_all();
}

// A waiting transfer keeps its place on its work queue; it looks at its own
// cancel now and then, since a cancel does not come through the gate.
bool QVTransferGate::waitWhileHeld(QVSyncOperation& operation)
{
    const LIFOOperationQueue& queue =
        operation.direction() == QVSyncOperation::kDirectionDownload ? m_downloads : m_uploads;
    std::unique_lock lock(m_mutex);
    while (queue.suspended() && !operation.isCancelled())
        m_changed.wait_for(lock, kHeldTransferRecheck);
    // A cancel wins even if the hold ended at the same moment.
    return !operation.isCancelled();
}
