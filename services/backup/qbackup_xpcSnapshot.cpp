// The remote snapshot as the service sees it: the engine's own snapshot in
// memory (the service keeps no copy of it) and the cache database
// "remote_snap.db", which the service brings in line after every finished
// operation.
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

// The engine has the item once its operation finished; a deleted item is gone from it already.
std::optional<QVariantMap> qbackup_xpc::snapshotAttributes(const QString& path) const
{
    const auto current = engine();
    const QVariantMap attributes = current ? current->attributesOfItemAtPath(path) : QVariantMap();
    return attributes.isEmpty() ? std::nullopt : std::optional<QVariantMap>(attributes);
}

void qbackup_xpc::importRemoteSnapshotToDB()
{
    const auto current = engine();
    m_snapshotQueue.sync([&] {
        m_snapshotDatabase->flush();
        if (m_snapshotDatabase->remoteSnapshotMigrated())
            return;
        QV_LOG("**** Importing remote snapshot to db....");
        m_status.setStatus(qbackupstatus::qbackupdStatusMigratingRemoteSnapshot);
        m_status.removeBackupInfo(qbackupstatus::qbackupdStatusMigratingRemoteSnapshot);
        if (!current)
            return;
        // Written straight from the engine's snapshot: a copy would double the memory of a large one.
        current->readRemoteSnapshot([this](const DirSnapshot* snapshot) {
            if (snapshot && !snapshot->writeToFile(m_cachedSnapshotFilepath, kBackupSnapshotType))
                QV_LOG("The remote snapshot could not be written to %s", qPrintable(cachedSnapshotDatabasePath()));
        });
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
    if (const auto current = engine()) {
        current->readRemoteSnapshot([&](const DirSnapshot* snapshot) {
            info = snapshot ? snapshot->attributesOfItemAtPath(path) : QVariantMap();
            if (info.isEmpty())
                return;
            // A folder's size is the number of its items.
            if (info.value(NSFileType) == NSFileTypeDirectory)
                info.insert(NSFileSize, quint64(snapshot->countFilesAtPath(path, false, true)));
            info.insert(DirSnapshotNodePathKey, path);
        });
    }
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
    for (const QString& moved : movedAside)
        m_snapshotDatabase->removeRows(moved, DSNodeTypeDirectory);
}

// The engine has brought its snapshot in line with the operation before it reports the end;
// the cache rows follow here.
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
        m_snapshotDatabase->updateSnapshotTable(path, QVSyncOperation::kTypeDelete, nullptr);
        return;
    }
    switch (operation.type()) {
    case QVSyncOperation::kTypeDelete:
        updateAfterSuccessfulDelete(operation);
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
        // A renamed folder's rows go with its old path.
        m_snapshotDatabase->updateSnapshotTable(path, QVSyncOperation::kTypeDelete, nullptr);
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
    m_snapshotDatabase->updateSnapshotTable(path, QVSyncOperation::kTypeDelete, nullptr);
}

// The server emptied the folder: it stays, as an empty folder.
void qbackup_xpc::emptyFolderInSnapshot(const QString& folder)
{
    m_snapshotDatabase->updateSnapshotTable(folder, QVSyncOperation::kTypeDelete, nullptr);
    m_snapshotDatabase->updateSnapshotTable(folder, QVSyncOperation::kTypeSync,
                                            [this](const QString& p) { return snapshotAttributes(p); });
}

void qbackup_xpc::addRemoteItem(const QString& remotePath, int rowChange)
{
    m_snapshotDatabase->updateSnapshotTable(remotePath, rowChange,
                                            [this](const QString& p) { return snapshotAttributes(p); });
}
