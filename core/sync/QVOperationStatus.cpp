#include "core/sync/QVOperationStatus.h"

#include "core/sync/QVStatusStore.h"

namespace {

QString backupKey(QVOperationStatus::Kind kind)
{
    switch (kind) {
    case QVOperationStatus::Kind::Diff:
        return QStringLiteral("qbackupdStatusDiff");
    case QVOperationStatus::Kind::Scanning:
        return QStringLiteral("qbackupdStatusScanning");
    case QVOperationStatus::Kind::Enqueueing:
        return QStringLiteral("qbackupdStatusEnqueueing");
    case QVOperationStatus::Kind::Uploading:
        return QStringLiteral("qbackupdStatusUploading");
    case QVOperationStatus::Kind::Downloading:
        return QStringLiteral("qbackupdStatusDownloading");
    case QVOperationStatus::Kind::Completed:
        return QStringLiteral("qbackupdStatusBackupCompleted");
    case QVOperationStatus::Kind::Incomplete:
        return QStringLiteral("qbackupdStatusBackupIncomplete");
    }
    return {};
}

QString syncKey(QVOperationStatus::Kind kind)
{
    switch (kind) {
    case QVOperationStatus::Kind::Diff:
        return QStringLiteral("syncStatusDiff");
    case QVOperationStatus::Kind::Scanning:
        return QStringLiteral("syncStatusScanning");
    case QVOperationStatus::Kind::Enqueueing:
        return QStringLiteral("syncStatusEnqueueing");
    case QVOperationStatus::Kind::Uploading:
        return QStringLiteral("syncStatusUploading");
    case QVOperationStatus::Kind::Downloading:
        return QStringLiteral("syncStatusDownloading");
    case QVOperationStatus::Kind::Completed:
        return QStringLiteral("syncStatusCompleted");
    case QVOperationStatus::Kind::Incomplete:
        return QStringLiteral("syncStatusIncomplete");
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
