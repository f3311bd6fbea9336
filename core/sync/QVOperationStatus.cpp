#include "core/sync/QVOperationStatus.h"

#include "core/sync/QVStatusStore.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SyncContract.h"

namespace {

QString backupKey(QVOperationStatus::Kind kind)
{
    switch (kind) {
    case QVOperationStatus::Kind::Diff:
        return qbackupstatus::qbackupdStatusDiff;
    case QVOperationStatus::Kind::Scanning:
        return qbackupstatus::qbackupdStatusScanning;
    case QVOperationStatus::Kind::Enqueueing:
        return qbackupstatus::qbackupdStatusEnqueueing;
    case QVOperationStatus::Kind::Uploading:
        return qbackupstatus::qbackupdStatusUploading;
    case QVOperationStatus::Kind::Downloading:
        return qbackupstatus::qbackupdStatusDownloading;
    case QVOperationStatus::Kind::Completed:
        return qbackupstatus::qbackupdStatusBackupCompleted;
    case QVOperationStatus::Kind::Incomplete:
        return qbackupstatus::qbackupdStatusBackupIncomplete;
    }
    return {};
}

QString syncKey(QVOperationStatus::Kind kind)
{
    switch (kind) {
    case QVOperationStatus::Kind::Diff:
        return qsyncstatus::syncStatusDiff;
    case QVOperationStatus::Kind::Scanning:
        return qsyncstatus::syncStatusScanning;
    case QVOperationStatus::Kind::Enqueueing:
        return qsyncstatus::syncStatusEnqueueing;
    case QVOperationStatus::Kind::Uploading:
        return qsyncstatus::syncStatusUploading;
    case QVOperationStatus::Kind::Downloading:
        return qsyncstatus::syncStatusDownloading;
    case QVOperationStatus::Kind::Completed:
        return qsyncstatus::syncStatusCompleted;
    case QVOperationStatus::Kind::Incomplete:
        return qsyncstatus::syncStatusIncomplete;
    }
    return {};
}

} // namespace

QVOperationStatus::QVOperationStatus(QVStatusStore& store, bool backup) : m_store(store), m_backup(backup) {}

QString QVOperationStatus::key(Kind kind) const
{
    return m_backup ? backupKey(kind) : syncKey(kind);
}

QVariantMap QVOperationStatus::info(Kind kind) const
{
    return m_backup ? m_store.getBackupInfo(key(kind)) : m_store.getSyncInfo(key(kind));
}

void QVOperationStatus::makeCurrent(Kind kind)
{
    if (m_backup)
        m_store.setQbackupStatus(key(kind));
    else
        m_store.setQSyncStatus(key(kind));
}

void QVOperationStatus::replace(Kind kind, const QVariantMap& info)
{
    if (m_backup)
        m_store.replaceBackupInfo(info, key(kind));
    else
        m_store.replaceSyncInfo(info, key(kind));
}

void QVOperationStatus::update(Kind kind, const std::function<void(QVariantMap&)>& change, bool makeCurrentFirst)
{
    const platform::RecursiveLock::Guard guard(m_store.clientLock());
    QVariantMap current = info(kind);
    change(current);
    if (makeCurrentFirst)
        makeCurrent(kind);
    replace(kind, current);
}
