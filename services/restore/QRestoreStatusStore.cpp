/*
 * Collects the parts of the status reply as they arrive and joins them when a client asks.
 * Information is stored by status value and scan counts by root; they meet only in statusReply(),
 * which merges the counts into the scanning entry. storeLocked() and mergeScanCountsLocked() do
 * not lock, so their callers must already hold m_mutex.
 */
#include "services/restore/QRestoreStatusStore.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"

using namespace qbackupstatus;

namespace {

const QString kStatusKey = QStringLiteral("status");
const QString kInfoKey = QStringLiteral("info");

} // namespace

void QRestoreStatusStore::setQbackupStatus(const QString& status) { reportStatus(status); }

// Reports are held back only while the current status is the pause value.
bool QRestoreStatusStore::holdsReportsLocked() const { return m_status == qbackupdStatusPause; }

std::optional<QVariantMap> QRestoreStatusStore::getBackupInfo(const QString& status) const
{
    QMutexLocker lock(&m_mutex);
    const QVariant entry = m_info ? m_info->value(status) : QVariant();
    return settingsvalues::isMap(entry) ? std::optional<QVariantMap>(entry.toMap()) : std::nullopt;
}

void QRestoreStatusStore::replaceBackupInfo(const std::optional<QVariantMap>& info, const QString& status)
{
    QMutexLocker lock(&m_mutex);
    storeLocked(info, status);
}

void QRestoreStatusStore::replaceBackupInfo(const std::optional<QVariantMap>& info)
{
    QMutexLocker lock(&m_mutex);
    // m_status is read under the same lock as the store, so the entry goes to the status current
    // at that moment.
    storeLocked(info, m_status);
}

void QRestoreStatusStore::storeLocked(const std::optional<QVariantMap>& info, const QString& status)
{
    if (!m_info)
        m_info.emplace();
    if (info && !info->isEmpty())
        m_info->insert(status, *info);
    else
        m_info->remove(status);
}

void QRestoreStatusStore::willSnapshotFileAtPath(const QString& rootPath)
{
    QMutexLocker lock(&m_mutex);
    // A root seen for the first time starts at 0, so its first file makes the count 1.
    ++m_scannedPathsCount[rootPath];
}

void QRestoreStatusStore::localSnapshotFinished()
{
    QMutexLocker lock(&m_mutex);
    m_localSnapshotDidFinish = true;
}

bool QRestoreStatusStore::localsnapshotdidfinish() const
{
    QMutexLocker lock(&m_mutex);
    return m_localSnapshotDidFinish;
}

// Each root that the scanning entry lists gets its count as "scanned";
// roots it does not list are left out.
void QRestoreStatusStore::mergeScanCountsLocked()
{
    // m_info must hold a value here; statusReply() returns early when it does not.
    const QVariant entry = m_info->value(qbackupdStatusScanning);
    if (!settingsvalues::isMap(entry))
        return;
    QVariantMap scanning = entry.toMap();
    for (auto it = m_scannedPathsCount.cbegin(); it != m_scannedPathsCount.cend(); ++it) {
        if (!settingsvalues::isMap(scanning.value(it.key())))
            continue;
        // toMap() gives copies, so the changed root must go back into the scanning map, and that
        // map into m_info, or the count is lost. The count replaces the earlier one, so repeated
        // replies do not add up.
        QVariantMap root = scanning.value(it.key()).toMap();
        root.insert(kScannedKey, it.value());
        scanning.insert(it.key(), root);
    }
    m_info->insert(qbackupdStatusScanning, scanning);
}

QVariantMap QRestoreStatusStore::statusReply()
{
    QMutexLocker lock(&m_mutex);
    if (!m_info)
        return {{kStatusKey, m_status}, {kInfoKey, QVariantMap()}};
    mergeScanCountsLocked();
    // A non-empty working path decides the reported status: the reply says scanning even when
    // m_status holds another value, such as pause.
    const QVariant workingPath = m_info->value(qbackupdStatusScanning).toMap().value(kWorkingPathKey);
    // The service keeps no backup sets: "backup_sets" is null, which the bus leaves out.
    if (settingsvalues::isString(workingPath) && !workingPath.toString().isEmpty())
        return {{kStatusKey, qbackupdStatusScanning}, {kInfoKey, *m_info}};
    return {{kStatusKey, m_status}, {kInfoKey, *m_info}};
}
