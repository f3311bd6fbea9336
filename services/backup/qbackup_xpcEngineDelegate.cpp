// The service's answers to its engine: the cached remote snapshot and its
// cursor, the service's folders and exclusion rules, and the status reports.
#include "services/backup/qbackup_xpc.h"

#include "interfaces/BackupContract.h"
#include "services/backup/EventSessionRecorder.h"
#include "services/backup/QNeoBackupDConfig.h"
#include "services/backup/RemoteSnapshotDatabase.h"

#include "core/snapshot/DirSnapshot.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Log.h"

#include <QThread>

namespace {

const QString kBackupSnapshotType = QStringLiteral("backup");
const QString kSnapshotRoot = QStringLiteral("/");
// Any mode other than cancel and keep-both: the destination is overwritten.
constexpr qint32 kOverwriteOnConflict = 1;
// The engine accepts a loaded cache only with a non-zero cursor.
constexpr qint32 kCachedSnapshotCursor = 1;

} // namespace

qint32 qbackup_xpc::syncClientShouldHandleConflictWithOperation(QVSyncClient*, QVSyncOperation*)
{
    return kOverwriteOnConflict;
}

QString qbackup_xpc::remotePathOfLocalSyncPath(const QString& localPath) { return localPath; }

std::unique_ptr<DirSnapshot> qbackup_xpc::getCachedSnapshot()
{
    // After a crash or a forced stop the cache may be behind the server.
    if (!m_config.lastClosedOk())
        return nullptr;
    for (int attempt = 1; attempt <= kCachedSnapshotLoadAttempts; ++attempt) {
        DirSnapshot snapshot =
            DirSnapshot::initWithContentsOfFileForDirectory(m_cachedSnapshotFilepath, kSnapshotRoot, kBackupSnapshotType);
        if (snapshot.loaded())
            return std::make_unique<DirSnapshot>(std::move(snapshot));
        if (!m_snapshotDatabase->remoteSnapshotMigrated())
            return nullptr;
        QV_LOG("The cached snapshot did not load (attempt %d)", attempt);
        if (attempt < kCachedSnapshotLoadAttempts)
            QThread::msleep(kCachedSnapshotRetryPause.count());
    }
    return nullptr;
}

QString qbackup_xpc::getCachedSnapshotPath() { return m_cachedSnapshotFilepath; }

void qbackup_xpc::cacheSnapshot(const DirSnapshot&, qint32 cursor)
{
    // The rows of the cache follow each completed operation; only the cursor is kept here.
    m_saveQueue.async([&config = m_config, cursor] {
        config.setCachedSnapshotCursor(cursor);
        config.saveSettings();
    });
}

qint32 qbackup_xpc::getCachedSnapshotCursor() { return kCachedSnapshotCursor; }
QString qbackup_xpc::uploadingDir() { return QString(); }
QString qbackup_xpc::cacheDir() { return cacheDirPath(); }
bool qbackup_xpc::deleteIfMoveToExclusion() { return m_config.deleteIfMoveToExclusion(); }
QStringList qbackup_xpc::deletingExcludedPaths() { return m_config.deletingExcludedPaths(); }

namespace {

bool isPassEnd(const QString& status)
{
    return status == qbackupstatus::qbackupdStatusBackupCompleted
        || status == qbackupstatus::qbackupdStatusBackupIncomplete;
}

} // namespace

QString qbackup_xpc::passEndStatus()
{
    return m_unsent.isEmpty() ? qbackupstatus::qbackupdStatusBackupCompleted
                              : qbackupstatus::qbackupdStatusBackupIncomplete;
}

void qbackup_xpc::setQbackupStatus(const QString& status)
{
    if (!isPassEnd(status)) {
        m_status.setQbackupStatus(status);
        return;
    }
    // The engine reports the end of a pass once its queue is empty, whoever filled
    // it; the sessions are recorded before a client can read that status.
    m_eventSessions->queueEmptied();
    // The engine counts the failures of the pass that just ended; an item
    // that failed earlier and still waits for its retry counts as much.
    const QString ended = passEndStatus();
    m_status.setQbackupStatus(ended);
    QVariantMap info = m_status.getBackupInfo(ended);
    info.insert(m_unsent.passEndInfo());
    m_status.replaceBackupInfo(info, ended);
}

QVariantMap qbackup_xpc::getBackupInfo(const QString& status) { return m_status.getBackupInfo(status); }

void qbackup_xpc::replaceBackupInfo(const QVariantMap& info, const QString& status)
{
    if (!isPassEnd(status) || info.isEmpty()) {
        m_status.replaceBackupInfo(info, status);
        return;
    }
    QVariantMap withUnsent = info;
    withUnsent.insert(m_unsent.passEndInfo());
    m_status.replaceBackupInfo(withUnsent, status);
}

std::optional<QStringList> qbackup_xpc::allPathsInSync() { return m_config.backuppedPaths().keys(); }
void qbackup_xpc::willSnapshotFileAtPath(const QString& rootPath) { m_status.willSnapshotFileAtPath(rootPath); }
void qbackup_xpc::localSnapshotFinished() { m_status.localSnapshotFinished(); }

QVariantList qbackup_xpc::getBackupSets()
{
    QVariantList sets;
    for (const QString& path : m_status.getBackupSets())
        sets << path;
    return sets;
}
