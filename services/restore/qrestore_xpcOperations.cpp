// The service's answers to its engine: the cached remote snapshot, the
// operation notifications, the snapshot bookkeeping after deletes, remote
// snapshot changes, and the snapshot file handed to clients.
#include "services/restore/qrestore_xpc.h"

#include "interfaces/QRestoreServiceName.h"
#include "services/common/ServiceOperations.h"
#include "core/util/SettingsValues.h"
#include "services/restore/QNeoRestoreConfig.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"


namespace {

const QString kBackupSnapshotType = QStringLiteral("backup");
const QString kSnapshotRoot = QStringLiteral("/");
// The last component of a delete of a folder's contents.
const QString kFolderContents = QStringLiteral("*");
const QString kOperationKey = QStringLiteral("operation");
const QString kUpdatesKey = QStringLiteral("updates");
// The engine takes a loaded cache only with a non-zero cursor; a backup's cache is never polled.
constexpr qint32 kCachedSnapshotCursor = 1;

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QString() : path.left(slash);
}

} // namespace

QVariantMap qrestore_xpc::operationDictionary(const QVSyncOperation& operation)
{
    return serviceoperations::operationInfo(operation);
}

// Restores never replace what is at the destination: the engine keeps both.
qint32 qrestore_xpc::syncClientShouldHandleConflictWithOperation(QVSyncClient*, QVSyncOperation*)
{
    return QVSyncOperation::kConflictModeKeepBoth;
}

QString qrestore_xpc::remotePathOfLocalSyncPath(const QString& localPath) { return localPath; }

// The backup service's cache, when its last save completed; otherwise the
// engine fetches the snapshot from the server (and this cache is left alone).
std::unique_ptr<DirSnapshot> qrestore_xpc::getCachedSnapshot()
{
    if (!m_snapshotDatabase.remoteSnapshotMigrated()) {
        QV_LOG("The cached remote snapshot is not complete; it is not read");
        return nullptr;
    }
    DirSnapshot snapshot =
        DirSnapshot::initWithContentsOfFileForDirectory(m_cachedSnapshotFilepath, kSnapshotRoot, kBackupSnapshotType);
    if (!snapshot.loaded())
        return nullptr;
    return std::make_unique<DirSnapshot>(std::move(snapshot));
}

QString qrestore_xpc::getCachedSnapshotPath() { return m_cachedSnapshotFilepath; }
// The shared cache is the backup service's to write.
void qrestore_xpc::cacheSnapshot(const DirSnapshot&, qint32) {}
qint32 qrestore_xpc::getCachedSnapshotCursor() { return kCachedSnapshotCursor; }
QString qrestore_xpc::uploadingDir() { return QString(); }
QString qrestore_xpc::cacheDir() { return cacheDirPath(); }
bool qrestore_xpc::deleteIfMoveToExclusion() { return m_config.deleteIfMoveToExclusion(); }
QStringList qrestore_xpc::deletingExcludedPaths() { return m_config.deletingExcludedPaths().value_or(QStringList()); }
std::optional<QStringList> qrestore_xpc::allPathsInSync() { return m_config.backuppedPaths().keys(); }

void qrestore_xpc::syncClientDidStartOperation(QVSyncClient*, QVSyncOperation* operation)
{
    if (operation)
        post(kQRestoreVaskDDidStartOperaion, {{kOperationKey, operationDictionary(*operation)}});
}

void qrestore_xpc::syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation* operation)
{
    if (!operation)
        return;
    if (operation->type() == QVSyncOperation::kTypeDelete)
        m_snapshotQueue.sync([&] { updateAfterDelete(*operation); });
    post(kQRestoreVaskDDidCompleteOperaion, {{kOperationKey, operationDictionary(*operation)}});
}

std::optional<QVariantMap> qrestore_xpc::snapshotAttributes(const QString& path) const
{
    if (!m_remoteSnapshot)
        return std::nullopt;
    const QVariantMap attributes = m_remoteSnapshot->attributesOfItemAtPath(path);
    return attributes.isEmpty() ? std::nullopt : std::optional<QVariantMap>(attributes);
}

std::optional<QVariantMap> qrestore_xpc::remoteSnapshotAttributes(const QString& path)
{
    std::optional<QVariantMap> attributes;
    m_snapshotQueue.sync([&] { attributes = snapshotAttributes(path); });
    return attributes;
}

// Only what the server really deleted leaves the snapshot and the cache; the
// kind of the item (a folder takes its contents along) is the snapshot's.
void qrestore_xpc::updateAfterDelete(const QVSyncOperation& operation)
{
    const QString path = operation.path();
    if (!operation.successful() || operation.isCancelled()) {
        QV_LOG("The delete of %s did not complete; the snapshot is kept", qPrintable(path));
        return;
    }
    if (!path.isEmpty() && path.section(u'/', -1) == kFolderContents) {
        emptyFolder(parentOf(path));
        return;
    }
    const QVariant deleteType = operation.options().value(QStringLiteral("delete_type"));
    const QString kind = settingsvalues::isString(deleteType) ? deleteType.toString() : QString();
    // Without options, or with only versions gone, the item stays.
    if (operation.options().isEmpty() || kind == QStringLiteral("versions") || kind == QStringLiteral("last"))
        return;
    m_snapshotDatabase.removeRows(path, RemoteSnapshotDatabase::itemTypeOf(snapshotAttributes(path)));
    if (m_remoteSnapshot)
        m_remoteSnapshot->removeItemAtPath(path);
}

// The server emptied the folder: it stays, empty, and its contents go.
void qrestore_xpc::emptyFolder(const QString& folder)
{
    const std::optional<QVariantMap> attributes = snapshotAttributes(folder);
    // The root itself is never removed from the snapshot.
    if (m_remoteSnapshot && !folder.isEmpty()) {
        m_remoteSnapshot->removeItemAtPath(folder);
        QVariantMap emptied = attributes.value_or(QVariantMap());
        if (attributes)
            emptied.insert(NSFileSize, quint64(0));
        m_remoteSnapshot->addItemAtPath(folder, emptied);
    }
    m_snapshotDatabase.removeRowsBeneath(folder.isEmpty() ? kSnapshotRoot : folder);
}

void qrestore_xpc::remoteSnapshotChanged(const QVariantList& updates)
{
    if (const auto current = engine()) {
        std::unique_ptr<DirSnapshot> copy = current->copyCurrentSnapshotForDestination();
        m_snapshotQueue.sync([&] { m_remoteSnapshot = std::move(copy); });
    }
    QVariantList dictionaries;
    for (const QVariant& update : updates) {
        if (settingsvalues::isMap(update))
            dictionaries << update;
    }
    post(kQRestoreVaskDRemoteSnapshotUpdated, updates.isEmpty() ? QVariantMap() : QVariantMap{{kUpdatesKey, dictionaries}});
}

// Waits, boundedly, for the engine's snapshot and hands a copy to the client as
// a private temporary file, which cleanTmp() and close() remove again.
void qrestore_xpc::remoteSnapshot(Reply<QString> reply)
{
    const auto copy = [this]() -> std::unique_ptr<DirSnapshot> {
        const auto current = engine();
        return current ? current->copyCurrentSnapshotForDestination() : nullptr;
    };
    reply(serviceoperations::handOutSnapshot(copy, kRemoteSnapshotWaitLimit, kRemoteSnapshotRetryPause,
                                             [this](const QString& file) { registerTemporaryFile(file); }));
}
