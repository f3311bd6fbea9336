// What the service does with the engine's reports of its operations: it tells
// the other processes (submitted batches, starts, completions, used space),
// keeps its copy of the remote snapshot, the cached rows and the engine's
// modification times in step with every operation that succeeded, runs the
// held-back upload of a first pass, and removes an uploaded source that
// asked for it.
//
// The cached rows follow the change list as well (with its cursor); the rows
// written here only bring forward what the next change list writes again.
#include "services/sync/qsync_xpc.h"

#include "services/sync/RemoteSnapshotCache.h"
#include "services/sync/SyncOperationOptions.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

using syncoperationoptions::kRemoveAfterUploadOption;

namespace {

const QString kOperationKey = QStringLiteral("operation");
const QString kSubmitOperationKey = QStringLiteral("submit_operation");
const QString kRemoteTrash = QStringLiteral("/Trash");
const QString kEveryItemInside = QStringLiteral("*");

// The modification time the engine compares with: the remote item's, in seconds since 1970.
double storedTimeOf(const QVariantMap& remoteAttributes)
{
    const QDateTime modified = remoteAttributes.value(NSFileModificationDate).toDateTime();
    return modified.isValid() ? double(modified.toSecsSinceEpoch()) : 0.0;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponentOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// An absent path is the empty text, never a null value.
QString textOrEmpty(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

bool isUpload(const QVSyncOperation& operation)
{
    return operation.type() == QVSyncOperation::kTypeSync && operation.direction() == QVSyncOperation::kDirectionUpload;
}

} // namespace

QVariantMap qsync_xpc::operationInfo(const QVSyncOperation& operation)
{
    return {{QStringLiteral("path"), textOrEmpty(operation.path())},
            {QStringLiteral("additionalPath"), textOrEmpty(operation.additionalPath())},
            {QStringLiteral("type"), quint32(operation.type())},
            {QStringLiteral("direction"), quint32(operation.direction())},
            {QStringLiteral("successful"), operation.successful()},
            {QStringLiteral("options"), operation.options()}};
}

QVariantMap qsync_xpc::submittedOperationsInfo(quint64 count, qint32 direction, qint32 type)
{
    return {{QStringLiteral("count"), count}, {QStringLiteral("type"), quint32(type)},
            {QStringLiteral("direction"), quint32(direction)}};
}

void qsync_xpc::syncClientSubmittedOperations(QVSyncClient*, quint64 count, qint32 direction, qint32 type)
{
    postSubmittedOperations(count, direction, type);
}

void qsync_xpc::syncClientDidStartOperation(QVSyncClient*, QVSyncOperation* operation)
{
    if (operation)
        postStartOperation(*operation);
}

void qsync_xpc::syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation* operation)
{
    if (operation)
        completeOperation(*operation);
}

// Only batches of transfers are announced.
void qsync_xpc::postSubmittedOperations(quint64 count, qint32 direction, qint32 type)
{
    if (type != QVSyncOperation::kTypeSync || count == 0)
        return;
    const QVariantMap info = submittedOperationsInfo(count, direction, QVSyncOperation::kTypeSync);
    QV_LOG("submitted operations with count ================== %llu", static_cast<unsigned long long>(count));
    post(kDidSubmittedOperationsNotification, {{kSubmitOperationKey, info}});
}

void qsync_xpc::postStartOperation(const QVSyncOperation& operation)
{
    QV_LOG("Sync Operation Start");
    post(kDidStartOperationNotification, {{kOperationKey, operationInfo(operation)}});
}

// The bookkeeping comes before the notification, so a listener that asks the
// service at once sees the new state.
void qsync_xpc::completeOperation(QVSyncOperation& operation)
{
    QV_LOG("Sync Operation Complete");
    const bool succeeded = operation.successful() && !operation.isCancelled();
    const std::shared_ptr<QVSyncOperation> upload = takeUploadHeldFor(operation);
    if (upload && succeeded)
        schedule(upload);
    else if (upload)
        QV_LOG("The first download of %s did not succeed; its upload waits for the next pass",
               qPrintable(operation.path()));
    // The remote path of the item: where a rename or an upload went.
    const bool toAdditionalPath = operation.type() == QVSyncOperation::kTypeRename || isUpload(operation);
    if (succeeded)
        recordCompletedOperation(operation, toAdditionalPath ? operation.additionalPath() : operation.path());
    finishMoveIn(operation, succeeded);
    QV_LOG("Send Notification CompleteOperation with %s, success: %s", qPrintable(operation.path()),
           succeeded ? "true" : "false");
    post(kDidCompleteOperationNotification, {{kOperationKey, operationInfo(operation)}});
    if (succeeded)
        removeAfterUpload(operation);
}

void qsync_xpc::holdUploadUntil(const std::shared_ptr<QVSyncOperation>& download,
                                std::shared_ptr<QVSyncOperation> upload)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_uploadsAfterDownload, [](const HeldUpload& held) { return held.download.expired(); });
    m_uploadsAfterDownload.push_back({download, std::move(upload)});
}

std::shared_ptr<QVSyncOperation> qsync_xpc::takeUploadHeldFor(const QVSyncOperation& download)
{
    QMutexLocker lock(&m_mutex);
    const auto held = std::find_if(m_uploadsAfterDownload.begin(), m_uploadsAfterDownload.end(),
                                   [&](const HeldUpload& entry) { return entry.download.lock().get() == &download; });
    if (held == m_uploadsAfterDownload.end())
        return nullptr;
    std::shared_ptr<QVSyncOperation> upload = std::move(held->upload);
    m_uploadsAfterDownload.erase(held);
    return upload;
}

// A failed or cancelled operation changed nothing that the server did not tell
// by its change list: it leaves the three stores alone.
void qsync_xpc::recordCompletedOperation(QVSyncOperation& operation, const QString& keyPath)
{
    switch (operation.type()) {
    case QVSyncOperation::kTypeDelete:
        recordDelete(operation);
        break;
    case QVSyncOperation::kTypeRestore:
        downloadRestoredParent(operation);
        recordMove(operation.path(), operation.additionalPath());
        break;
    case QVSyncOperation::kTypeRename:
        recordMove(operation.path(), operation.additionalPath());
        break;
    case QVSyncOperation::kTypeCreateDirectory:
        recordCreatedFolder(operation.path());
        break;
    case QVSyncOperation::kTypeSync:
        recordTransfer(operation, keyPath);
        break;
    default:
        break;
    }
}

void qsync_xpc::recordDelete(QVSyncOperation& operation)
{
    const QString path = operation.path();
    if (path.isEmpty())
        return;
    const auto current = engine();
    if (operation.options().contains(kQVOperationOptionTrash)) {
        if (operation.additionalPath().isEmpty()) {
            QV_LOG("WARINING : No additional path in delete operation!!!!");
            operation.setAdditionalPath(kRemoteTrash + u'/' + lastComponentOf(path));
        }
        recordMove(path, operation.additionalPath());
        if (const auto localPath = localPathOfRemoteSyncPath(path); localPath && current)
            current->deleteMTimeOfFile(*localPath);
        return;
    }
    const bool everythingInside = lastComponentOf(path) == kEveryItemInside;
    // "/F/*" empties the folder F, which itself stays.
    const QString folder = parentOf(path);
    m_snapshotQueue.sync([&] {
        if (!everythingInside) {
            updateSnapshotTable(path, QVSyncOperation::kTypeDelete);
            if (m_remoteSnapshot)
                m_remoteSnapshot->removeItemAtPath(path);
            return;
        }
        QV_LOG("Operaiont path-------> %s", qPrintable(path));
        if (m_remoteSnapshot) {
            QVariantMap attributes = m_remoteSnapshot->attributesOfItemAtPath(folder);
            attributes.insert(NSFileSize, qint64(0));
            m_remoteSnapshot->removeItemAtPath(folder);
            m_remoteSnapshot->addItemAtPath(folder, attributes);
        }
        updateSnapshotTable(folder, QVSyncOperation::kTypeDelete);
        updateSnapshotTable(folder, QVSyncOperation::kTypeSync);
    });
    post(kUpdateUsedSpaceNotification);
    const QString removed = everythingInside ? folder : path;
    if (const auto localPath = localPathOfRemoteSyncPath(removed); localPath && current)
        current->deleteMTimeOfFile(*localPath);
}

// A rename, a move into the trash or a restore: the item keeps its subtree.
void qsync_xpc::recordMove(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty())
        return;
    m_snapshotQueue.sync([&] {
        if (m_remoteSnapshot)
            m_remoteSnapshot->moveItemAtPath(from, to);
        if (m_cacheIsCurrent && m_cache->moveItemRows(from, to))
            updateSnapshotTable(to, QVSyncOperation::kTypeSync);
    });
    const auto current = engine();
    const auto localFrom = localPathOfRemoteSyncPath(from);
    const auto localTo = localPathOfRemoteSyncPath(to);
    if (current && localFrom && localTo)
        current->updatePathOfFileInMTimeTable(*localFrom, *localTo);
    else if (current && localFrom)
        current->deleteMTimeOfFile(*localFrom);
}

void qsync_xpc::recordCreatedFolder(const QString& remotePath)
{
    const auto current = engine();
    const QVariantMap attributes = current ? current->attributesOfItemAtPath(remotePath) : QVariantMap();
    m_snapshotQueue.sync([&] {
        if (m_remoteSnapshot)
            m_remoteSnapshot->addItemAtPath(remotePath, attributes);
        updateSnapshotTable(remotePath, QVSyncOperation::kTypeCreateDirectory);
    });
    if (const auto localPath = localPathOfRemoteSyncPath(remotePath); localPath && current)
        current->setMtimeOfFile(*localPath, storedTimeOf(attributes));
}

// An upload adds its item to the copy and the rows; both directions leave the
// local file's time in the engine's table, so that the next change of the
// file on either side is told from a change on both.
void qsync_xpc::recordTransfer(const QVSyncOperation& operation, const QString& keyPath)
{
    const auto current = engine();
    const bool upload = operation.direction() == QVSyncOperation::kDirectionUpload;
    const QString remotePath = upload ? operation.additionalPath() : operation.path();
    const QVariantMap attributes = current ? current->attributesOfItemAtPath(remotePath) : QVariantMap();
    QString localPath = upload ? operation.path() : operation.additionalPath();
    if (upload) {
        // A remote file that no sync folder holds is the cached copy of it.
        localPath = localPathOfRemoteSyncPath(keyPath).value_or(m_cacheDir + keyPath);
        m_snapshotQueue.sync([&] {
            if (m_remoteSnapshot)
                m_remoteSnapshot->addItemAtPath(remotePath, attributes);
            updateSnapshotTable(remotePath, QVSyncOperation::kTypeSync);
        });
    }
    if (!localPath.isEmpty())
        storeUploadMtime(localPath, attributes);
    QMutexLocker lock(&m_mutex);
    m_localPathToFix.removeAll(localPath);
}

// A restore out of the remote trash brings the item's folder down again.
void qsync_xpc::downloadRestoredParent(const QVSyncOperation& operation)
{
    if (operation.additionalPath().isEmpty())
        return;
    const QString folder = parentOf(operation.additionalPath());
    const auto localFolder = localPathOfRemoteSyncPath(folder);
    if (!localFolder)
        return;
    auto download = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload);
    download->setPath(folder);
    download->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeNewerWins);
    download->setAdditionalPath(*localFolder);
    schedule(download);
}

// Runs on the snapshot queue. While the cache is not current nothing is
// written: the next change list writes it whole.
void qsync_xpc::updateSnapshotTable(const QString& remotePath, qint32 type)
{
    if (remotePath.isEmpty() || !m_cacheIsCurrent)
        return;
    if (type == QVSyncOperation::kTypeSync || type == QVSyncOperation::kTypeCreateDirectory) {
        const QVariantMap attributes = m_remoteSnapshot ? m_remoteSnapshot->attributesOfItemAtPath(remotePath) : QVariantMap();
        m_cache->writeItemRow(remotePath, attributes);
    } else if (type == QVSyncOperation::kTypeDelete) {
        m_cache->deleteItemRows(remotePath);
    }
}

// A folder's time says nothing about its files.
void qsync_xpc::storeUploadMtime(const QString& localPath, const QVariantMap& attributes)
{
    if (attributes.value(NSFileType) == NSFileTypeDirectory)
        return;
    if (const auto current = engine())
        current->setMtimeOfFile(localPath, storedTimeOf(attributes));
}

void qsync_xpc::removeAfterUpload(const QVSyncOperation& operation)
{
    const QVariant remove = operation.options().value(kRemoveAfterUploadOption);
    if (!isUpload(operation) || !remove.isValid() || !remove.toBool())
        return;
    const QString path = operation.path();
    // Items inside a staged folder carry its options too, and a folder's own
    // upload ends before its children's: only the staged item itself goes,
    // and its upload ends once all of its children have gone up.
    if (QFileInfo(path).absolutePath() != QFileInfo(m_uploadingDir).absoluteFilePath())
        return;
    QV_LOG("removeAfterUpload with Path: %s", qPrintable(path));
    const QFileInfo item(path);
    const bool removed = item.isDir() && !item.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        QV_LOG("Error removeItem in didComplete path %s", qPrintable(path));
}
