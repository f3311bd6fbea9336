// What the service does when the engine has finished an operation: the
// held-back upload of a first pass, and the engine's table of modification
// times, so that the next change of a file on either side is told from a
// change on both.
//
// The rows of the cached remote snapshot are not written here: the server's
// change list reports the service's own operations too, and the cache
// follows the change list with its cursor.
#include "services/sync/qsync_xpc.h"

#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"

#include <QDateTime>

namespace {

// The modification time the engine compares with: the remote item's, in seconds since 1970.
double storedTimeOf(const QVariantMap& remoteAttributes)
{
    const QDateTime modified = remoteAttributes.value(NSFileModificationDate).toDateTime();
    return modified.isValid() ? double(modified.toSecsSinceEpoch()) : 0.0;
}

} // namespace

void qsync_xpc::syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation* operation)
{
    if (!operation)
        return;
    const bool succeeded = operation->successful() && !operation->isCancelled();
    std::shared_ptr<QVSyncOperation> upload;
    {
        QMutexLocker lock(&m_mutex);
        upload = m_uploadsAfterDownload.take(operation);
    }
    if (upload && succeeded)
        schedule(upload);
    else if (upload)
        QV_LOG("The first download of %s did not succeed; its upload waits for the next pass",
               qPrintable(operation->path()));
    if (succeeded)
        recordModificationTimes(*operation);
    finishMoveIn(*operation, succeeded);
}

void qsync_xpc::recordModificationTimes(const QVSyncOperation& operation)
{
    const auto current = engine();
    if (!current)
        return;
    const QString path = operation.path();
    const QString additionalPath = operation.additionalPath();
    switch (operation.type()) {
    case QVSyncOperation::kTypeSync: {
        const bool upload = operation.direction() == QVSyncOperation::kDirectionUpload;
        const QString localPath = upload ? path : additionalPath;
        const QVariantMap remote = current->attributesOfItemAtPath(upload ? additionalPath : path);
        // A folder's time says nothing about its files.
        if (!localPath.isEmpty() && remote.value(NSFileType) != NSFileTypeDirectory)
            current->setMtimeOfFile(localPath, storedTimeOf(remote));
        QMutexLocker lock(&m_mutex);
        m_localPathToFix.removeAll(localPath);
        break;
    }
    case QVSyncOperation::kTypeCreateDirectory:
        if (const auto localPath = localPathOfRemoteSyncPath(path))
            current->setMtimeOfFile(*localPath, storedTimeOf(current->attributesOfItemAtPath(path)));
        break;
    case QVSyncOperation::kTypeDelete:
        if (const auto localPath = localPathOfRemoteSyncPath(path))
            current->deleteMTimeOfFile(*localPath);
        break;
    case QVSyncOperation::kTypeRename: {
        const auto from = localPathOfRemoteSyncPath(path);
        const auto to = localPathOfRemoteSyncPath(additionalPath);
        if (from && to)
            current->updatePathOfFileInMTimeTable(*from, *to);
        break;
    }
    default:
        break;
    }
}
