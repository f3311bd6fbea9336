/*
 * Keeps the current status, one info dictionary per status and the scan counters under one mutex,
 * and builds the client replies from them. Engine info goes into m_info, while file counts gather
 * in m_scannedPathsCount and reach the Scanning info only when statusReply() merges them. Methods
 * ending in Locked expect the caller to hold m_mutex. The untrusted-server flag is laid over the
 * status when a reply is built, so m_status keeps what was last set.
 */
#include "services/backup/QBackupStatusStore.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"

using namespace qbackupstatus;

void QBackupStatusStore::setQbackupStatus(const QString& status) { reportStatus(status); }

// Only the user's pause holds reports: the scheduler's pause lets them through.
bool QBackupStatusStore::holdsReportsLocked() const { return m_status == qbackupdStatusPause; }

bool QBackupStatusStore::isPausedLocked() const
{
    return m_status == qbackupdStatusPause || m_status == qbackupdStatusPauseByScheduler;
}

void QBackupStatusStore::pause(const QString& pausedStatus)
{
    QMutexLocker lock(&m_mutex);
    // Saving the paused status would make the next resume restore a pause.
    if (!isPausedLocked())
        m_statusBeforePause = m_status;
    // With Uploading current, the first pause saves Uploading; a second pause of the other kind
    // changes only m_status, so with no report in between one resume() returns to Uploading.
    m_status = pausedStatus;
}

void QBackupStatusStore::resume()
{
    QMutexLocker lock(&m_mutex);
    // An empty saved status means there is no pause to undo, so a stray resume leaves m_status as
    // it is.
    if (!m_statusBeforePause.isEmpty())
        m_status = m_statusBeforePause;
    // Without this, a second resume would bring back a status from long before.
    m_statusBeforePause.clear();
}

QVariantMap QBackupStatusStore::getBackupInfo(const QString& status) const
{
    QMutexLocker lock(&m_mutex);
    return m_info.value(status).toMap();
}

void QBackupStatusStore::replaceBackupInfo(const QVariantMap& info)
{
    QMutexLocker lock(&m_mutex);
    // Files the info under whatever m_status is at this moment and bypasses storeInfoLocked(), so
    // no scan counter restarts through this overload.
    m_info.insert(m_status, info);
}

void QBackupStatusStore::removeBackupInfo(const QString& status)
{
    QMutexLocker lock(&m_mutex);
    m_info.remove(status);
}

void QBackupStatusStore::replaceBackupInfo(const QVariantMap& info, const QString& status)
{
    QMutexLocker lock(&m_mutex);
    storeInfoLocked(info, status);
}

void QBackupStatusStore::storeInfoLocked(const QVariantMap& info, const QString& status)
{
    m_info.insert(status, info);
    // A completed set has its counter put to 0 rather than removed, so the next merge also writes
    // 0 into that set's Scanning entry.
    if (status == qbackupdStatusBackupCompleted && settingsvalues::isString(info.value(QStringLiteral("path")))) {
        m_scannedPathsCount.insert(info.value(QStringLiteral("path")).toString(), 0);
        return;
    }
    if (status != qbackupdStatusScanning)
        return;
    // The engine writes "scanned" 0 for a set when its scan starts: the count restarts.
    const QString workingPath = info.value(kWorkingPathKey).toString();
    const QVariant entry = info.value(workingPath);
    const QVariant scanned = entry.toMap().value(kScannedKey);
    // The number test matters because a missing "scanned" would also convert to 0. With working
    // path "/a", an entry of {scanned: 0} restarts the counter of "/a", while {scanned: 12} or an
    // entry without the key leaves it.
    if (!workingPath.isEmpty() && settingsvalues::isMap(entry) && settingsvalues::isNumber(scanned)
        && scanned.toLongLong() == 0)
        m_scannedPathsCount.insert(workingPath, 0);
}

QStringList QBackupStatusStore::getBackupSets() const
{
    QMutexLocker lock(&m_mutex);
    return m_backupSets;
}

void QBackupStatusStore::addBackupSet(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    if (!m_backupSets.contains(path))
        m_backupSets << path;
}

void QBackupStatusStore::willSnapshotFileAtPath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    // operator[] creates a missing counter as 0, so the first call for a path leaves 1.
    ++m_scannedPathsCount[path];
}

void QBackupStatusStore::localSnapshotFinished()
{
    QMutexLocker lock(&m_mutex);
    // Nothing sets this back, so it stays true for the life of the store.
    m_localSnapshotDidFinish = true;
}

bool QBackupStatusStore::localsnapshotdidfinish() const
{
    QMutexLocker lock(&m_mutex);
    return m_localSnapshotDidFinish;
}

void QBackupStatusStore::mergeScanCountersLocked()
{
    // Without a reported Scanning info the counters wait; merging anyway would create an info that
    // the engine never gave.
    if (!m_info.contains(qbackupdStatusScanning) || m_scannedPathsCount.isEmpty())
        return;
    QVariantMap scanning = m_info.value(qbackupdStatusScanning).toMap();
    for (auto it = m_scannedPathsCount.cbegin(); it != m_scannedPathsCount.cend(); ++it) {
        QVariantMap entry = scanning.value(it.key()).toMap();
        // Only the count is replaced and the entry's other keys survive. The live counter wins
        // over the number the engine wrote, and a path without an entry gets a new one.
        entry.insert(kScannedKey, it.value());
        scanning.insert(it.key(), entry);
    }
    m_info.insert(qbackupdStatusScanning, scanning);
}

void QBackupStatusStore::setServerUntrusted(bool untrusted)
{
    QMutexLocker lock(&m_mutex);
    m_serverUntrusted = untrusted;
    if (untrusted) {
        m_info.insert(qbackupdStatusServerUnreachable,
                      QVariantMap{{kServerUnreachableErrorKey, QStringLiteral("the server's certificate is not trusted")},
                                  {kServerUnreachableReasonKey, kServerUnreachableCertificate}});
    }
}

QString QBackupStatusStore::shownStatusLocked() const
{
    // A pause comes first, then the untrusted server, then the status as reported.
    return m_serverUntrusted && !isPausedLocked() ? qbackupdStatusServerUnreachable : m_status;
}

QVariantMap QBackupStatusStore::menuBarReply() const
{
    QMutexLocker lock(&m_mutex);
    return {{QStringLiteral("status"), shownStatusLocked()}};
}

QVariantMap QBackupStatusStore::statusReply()
{
    QMutexLocker lock(&m_mutex);
    // Has to come before the reply is built, because the reply copies m_info; it is also why this
    // method is not const.
    mergeScanCountersLocked();
    const QVariant workingPath = m_info.value(qbackupdStatusScanning).toMap().value(kWorkingPathKey);
    const bool scanning = settingsvalues::isString(workingPath) && !workingPath.toString().isEmpty();
    const QString shown = shownStatusLocked();
    // The two differ only when the untrusted server replaced the status, and a scan under way must
    // not hide that.
    return {{QStringLiteral("status"), scanning && shown == m_status ? qbackupdStatusScanning : shown},
            {QStringLiteral("info"), m_info},
            {QStringLiteral("backup_sets"), m_backupSets}};
}

qint64 QBackupStatusStore::scannedCount() const
{
    QMutexLocker lock(&m_mutex);
    // Reads the figure at the top level of the info, not the per-path counters.
    return settingsvalues::integerOr(m_info.value(qbackupdStatusScanning).toMap().value(kScannedKey), 0);
}

qint64 QBackupStatusStore::uploadedCount() const
{
    QMutexLocker lock(&m_mutex);
    return settingsvalues::integerOr(m_info.value(qbackupdStatusUploading).toMap().value(QStringLiteral("uploaded")), 0);
}
