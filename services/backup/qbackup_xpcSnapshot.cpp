// The service's copy of the remote snapshot: kept in memory and in the cache
// database "remote_snap.db", brought in line after every finished operation,
// and read by clients.
#include "services/backup/qbackup_xpc.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"
#include "services/backup/BackupPass.h"
#include "services/backup/EventSessionRecorder.h"
#include "services/backup/LocalFileAttributes.h"
#include "services/backup/RemoteSnapshotDatabase.h"
#include "services/common/ServiceOperations.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/DSNode.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVRemoteWayClearer.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kBackupSnapshotType = QStringLiteral("backup");
const QString kEmptyFolderMarker = QStringLiteral("*");

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponentOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

} // namespace

std::optional<QVariantMap> qbackup_xpc::snapshotAttributes(const QString& path) const
{
    if (!m_remoteSnapshot)
        return std::nullopt;
    const QVariantMap attributes = m_remoteSnapshot->attributesOfItemAtPath(path);
    return attributes.isEmpty() ? std::nullopt : std::optional<QVariantMap>(attributes);
}

void qbackup_xpc::importRemoteSnapshotToDB()
{
    const auto current = engine();
    m_snapshotQueue.sync([&] {
        if (current)
            m_remoteSnapshot = current->copyCurrentSnapshotForDestination();
        m_snapshotDatabase->flush();
        if (m_snapshotDatabase->remoteSnapshotMigrated())
            return;
        QV_LOG("**** Importing remote snapshot to db....");
        m_status.setStatus(qbackupstatus::qbackupdStatusMigratingRemoteSnapshot);
        m_status.removeBackupInfo(qbackupstatus::qbackupdStatusMigratingRemoteSnapshot);
        if (m_remoteSnapshot && !m_remoteSnapshot->writeToFile(m_cachedSnapshotFilepath, kBackupSnapshotType))
            QV_LOG("The remote snapshot could not be written to %s", qPrintable(cachedSnapshotDatabasePath()));
        QV_LOG("**** Remote snapshot cached!");
    });
}

void qbackup_xpc::remoteFileInfo(const QString& path, Reply<QVariantMap> reply)
{
    if (path.isEmpty()) {
        reply({});
        return;
    }
    QVariantMap info;
    m_snapshotQueue.sync([&] {
        const std::optional<QVariantMap> attributes = snapshotAttributes(path);
        if (!attributes)
            return;
        info = *attributes;
        // A folder's size is the number of its items.
        if (info.value(NSFileType) == NSFileTypeDirectory)
            info.insert(NSFileSize, quint64(m_remoteSnapshot->countFilesAtPath(path, false, true)));
        info.insert(DirSnapshotNodePathKey, path);
    });
    reply(info);
}

// Waits, boundedly, for the engine's snapshot and hands a copy to the client
// as a private temporary file that close() removes again.
void qbackup_xpc::remoteSnapshot(Reply<QString> reply)
{
    const auto copy = [this]() -> std::unique_ptr<DirSnapshot> {
        const auto current = engine();
        return current ? current->copyCurrentSnapshotForDestination() : nullptr;
    };
    reply(serviceoperations::handOutSnapshot(copy, kRemoteSnapshotWaitLimit, kRemoteSnapshotRetryPause,
                                             [this](const QString& file) { registerTemporaryFile(file); }));
}

void qbackup_xpc::syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation* operation)
{
    if (!operation)
        return;
    m_eventSessions->operationCompleted(*operation);
    m_snapshotQueue.sync([&] {
        updateRemoteSnapshotForOperation(*operation);
        scheduleHeldRowsWrite();
    });
    m_unsent.noteFinished(*operation);
    // A file the server refused for good waits for a change of its own, not for a retry.
    if (!operation->successful() && !operation->isCancelled() && !operation->isSetAside() && m_pass)
        m_pass->retryAfterFailure(operation->path());
    const bool removeAfterUpload = settingsvalues::boolOr(operation->options().value(QStringLiteral("removeAfterUpload")), false);
    if (operation->type() == QVSyncOperation::kTypeSync
        && operation->direction() == QVSyncOperation::kDirectionUpload && operation->successful()
        && !operation->isCancelled() && removeAfterUpload) {
        // A file or link only: a folder is never removed with what it holds.
        const QFileInfo item(operation->path());
        if (item.isDir() && !item.isSymLink() ? !QDir().rmdir(item.filePath()) : !QFile::remove(item.filePath()))
            QV_LOG("The uploaded item could not be removed: %s", qPrintable(operation->path()));
    }
}

void qbackup_xpc::writeHeldSnapshotRows()
{
    m_snapshotQueue.sync([this] { m_snapshotDatabase->flush(); });
}

void qbackup_xpc::scheduleHeldRowsWrite()
{
    if (m_heldRowsWriteScheduled || !m_snapshotDatabase->hasHeldRows())
        return;
    m_heldRowsWriteScheduled = true;
    // The queue is destroyed before the database and drops this block then.
    m_snapshotQueue.asyncAfter(kSnapshotRowsDelay, [this] {
        m_heldRowsWriteScheduled = false;
        m_snapshotDatabase->flush();
    });
}

// Items of another kind that an operation moved to the server's trash, with
// everything they held, leave the cache before the new item takes their place.
void qbackup_xpc::forgetItemsMovedAside(const QVSyncOperation& operation)
{
    const QStringList movedAside = operation.userInfo().value(kQVMovedAsideKey).toStringList();
    if (movedAside.isEmpty())
        return;
    m_snapshotDatabase->flush();
    for (const QString& moved : movedAside) {
        m_snapshotDatabase->removeRows(moved, DSNodeTypeDirectory);
        if (m_remoteSnapshot)
            m_remoteSnapshot->removeItemAtPath(moved);
    }
}

void qbackup_xpc::updateRemoteSnapshotForOperation(const QVSyncOperation& operation)
{
    const auto lookup = [this](const QString& p) { return snapshotAttributes(p); };
    const QString path = operation.path();
    forgetItemsMovedAside(operation);
    if (!operation.successful() || operation.isCancelled()) {
        if (operation.type() != QVSyncOperation::kTypeDelete || path.isEmpty())
            return;
        const auto current = engine();
        if (current && current->remoteFileExists(path))
            return;
        m_snapshotDatabase->updateSnapshotTable(path, QVSyncOperation::kTypeDelete, lookup);
        if (m_remoteSnapshot)
            m_remoteSnapshot->removeItemAtPath(path);
        return;
    }
    switch (operation.type()) {
    case QVSyncOperation::kTypeDelete:
        updateAfterSuccessfulDelete(operation);
        break;
    case QVSyncOperation::kTypeUndelete:
        if (const auto current = engine())
            m_remoteSnapshot = current->copyCurrentSnapshotForDestination();
        break;
    case QVSyncOperation::kTypeCreateDirectory:
        addRemoteItem(path, QVSyncOperation::kTypeCreateDirectory);
        break;
    case QVSyncOperation::kTypeSync:
        if (operation.direction() == QVSyncOperation::kDirectionUpload)
            addRemoteItem(operation.additionalPath(), QVSyncOperation::kTypeSync);
        break;
    case QVSyncOperation::kTypeRename: {
        if (operation.direction() != QVSyncOperation::kDirectionUpload)
            break;
        const QString newPath = operation.additionalPath();
        if (m_remoteSnapshot)
            m_remoteSnapshot->moveItemAtPath(path, newPath);
        // The old path is gone from disk and snapshot: its kind is the new path's,
        // so a renamed folder's rows go with it.
        const auto movedKind = [&](const QString&) {
            const std::optional<QVariantMap> local = localAttributesOfItemAtPath(newPath);
            return local ? local : snapshotAttributes(newPath);
        };
        m_snapshotDatabase->updateSnapshotTable(path, QVSyncOperation::kTypeDelete, movedKind);
        m_snapshotDatabase->updateSnapshotTable(newPath, QVSyncOperation::kTypeSync, lookup);
        break;
    }
    default:
        break;
    }
}

void qbackup_xpc::updateAfterSuccessfulDelete(const QVSyncOperation& operation)
{
    const QString path = operation.path();
    if (lastComponentOf(path) == kEmptyFolderMarker) {
        emptyFolderInSnapshot(parentOf(path));
        return;
    }
    if (operation.options().isEmpty())
        return;
    const QVariant deleteType = operation.options().value(QStringLiteral("delete_type"));
    const QString kind = settingsvalues::isString(deleteType) ? deleteType.toString() : QString();
    // Only versions went: the item itself stays.
    if (kind == QStringLiteral("versions") || kind == QStringLiteral("last"))
        return;
    m_snapshotDatabase->updateSnapshotTable(path, QVSyncOperation::kTypeDelete,
                                            [this](const QString& p) { return snapshotAttributes(p); });
    if (m_remoteSnapshot)
        m_remoteSnapshot->removeItemAtPath(path);
}

// The server emptied the folder: it stays, as an empty folder.
void qbackup_xpc::emptyFolderInSnapshot(const QString& folder)
{
    const std::optional<QVariantMap> attributes = snapshotAttributes(folder);
    if (m_remoteSnapshot) {
        m_remoteSnapshot->removeItemAtPath(folder);
        if (attributes) {
            QVariantMap emptied = *attributes;
            emptied.insert(NSFileSize, quint64(0));
            m_remoteSnapshot->addItemAtPath(folder, emptied);
        }
    }
    const auto lookup = [this](const QString& p) { return snapshotAttributes(p); };
    m_snapshotDatabase->updateSnapshotTable(folder, QVSyncOperation::kTypeDelete, lookup);
    m_snapshotDatabase->updateSnapshotTable(folder, QVSyncOperation::kTypeSync, lookup);
}

void qbackup_xpc::addRemoteItem(const QString& remotePath, int rowChange)
{
    const auto current = engine();
    const QVariantMap attributes = current ? current->attributesOfItemAtPath(remotePath) : QVariantMap();
    if (m_remoteSnapshot)
        m_remoteSnapshot->addItemAtPath(remotePath, attributes);
    m_snapshotDatabase->updateSnapshotTable(remotePath, rowChange,
                                            [this](const QString& p) { return snapshotAttributes(p); });
}
