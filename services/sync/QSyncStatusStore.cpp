/*
 * Holds the sync service's status with its details and builds the reply clients read. Scan details
 * stored with a "scanned" of 0 open a counter for their root, willSnapshotFileAtPath raises it,
 * and the reply lays the count over a copy of the details. Functions ending in "Locked" take no
 * lock themselves and rely on the caller holding m_mutex.
 */
#include "services/sync/QSyncStatusStore.h"

#include "interfaces/SyncContract.h"

using namespace qsyncstatus;

void QSyncStatusStore::setQSyncStatus(const QString& status) { reportStatus(status); }

void QSyncStatusStore::pause()
{
    QMutexLocker lock(&m_mutex);
    // Without this return a second pause would save the pause key itself, and resume would then
    // restore a paused status.
    if (m_paused)
        return;
    m_paused = true;
    m_statusBeforePause = m_status;
    m_status = syncStatusPause;
}

void QSyncStatusStore::resume()
{
    QMutexLocker lock(&m_mutex);
    if (!m_paused)
        return;
    m_paused = false;
    m_status = m_statusBeforePause;
    m_statusBeforePause.clear();
}

bool QSyncStatusStore::isPaused() const
{
    QMutexLocker lock(&m_mutex);
    return m_paused;
}

QVariantMap QSyncStatusStore::getSyncInfo(const QString& status) const
{
    QMutexLocker lock(&m_mutex);
    return m_info.value(status).toMap();
}

void QSyncStatusStore::replaceSyncInfo(const QVariantMap& info)
{
    QMutexLocker lock(&m_mutex);
    // During a pause m_status is the pause key, so the details go under the status that resume
    // will restore.
    m_info.insert(m_paused ? m_statusBeforePause : m_status, info);
}

void QSyncStatusStore::replaceSyncInfo(const QVariantMap& info, const QString& status)
{
    QMutexLocker lock(&m_mutex);
    m_info.insert(status, info);
    if (status == syncStatusScanning)
        noteScanStartLocked(info);
}

// The engine writes "scanned" 0 under a root when it starts scanning it.
void QSyncStatusStore::noteScanStartLocked(const QVariantMap& info)
{
    const QString root = info.value(kWorkingPathKey).toString();
    const QVariant scanned = info.value(root).toMap().value(kScannedKey);
    // A missing "scanned" also converts to 0, so isValid() keeps such details from resetting a
    // running count.
    if (!root.isEmpty() && scanned.isValid() && scanned.toLongLong() == 0)
        m_scannedPathsCount.insert(root, 0);
}

void QSyncStatusStore::willSnapshotFileAtPath(const QString& rootPath)
{
    QMutexLocker lock(&m_mutex);
    const auto counted = m_scannedPathsCount.find(rootPath);
    // Items under a root whose scan start was not noted are left out.
    if (counted != m_scannedPathsCount.end())
        ++counted.value();
}

// The scanning information with the live count of each root still scanning.
QVariantMap QSyncStatusStore::infoWithLiveCountsLocked() const
{
    QVariantMap info = m_info;
    QVariantMap scanning = info.value(syncStatusScanning).toMap();
    const QString root = scanning.value(kWorkingPathKey).toString();
    // Only the root named as the working path gets its live count. With 0 stored and 42 counted,
    // the reply says 42 while m_info keeps 0.
    if (root.isEmpty() || !m_scannedPathsCount.contains(root))
        return info;
    QVariantMap entry = scanning.value(root).toMap();
    entry.insert(kScannedKey, m_scannedPathsCount.value(root));
    scanning.insert(root, entry);
    info.insert(syncStatusScanning, scanning);
    return info;
}

QVariantMap QSyncStatusStore::syncStatusReply() const
{
    QMutexLocker lock(&m_mutex);
    const QVariant workingPath = m_info.value(syncStatusScanning).toMap().value(kWorkingPathKey);
    QString reported = m_status;
    // A non-empty working path wins over every status, the pause key included.
    if (workingPath.typeId() == QMetaType::QString && !workingPath.toString().isEmpty())
        reported = syncStatusScanning;
    else if (m_status == syncStatusUploading || m_status == syncStatusDownloading)
        reported = syncStatusTransfer;
    return {{QStringLiteral("status"), reported}, {QStringLiteral("info"), infoWithLiveCountsLocked()}};
}
