// Remote-tree queries, event control and moving files in. What is not served
// yet answers an empty value and says so in the log, so that clients written
// against the whole interface already work.
#include "services/sync/qsync_xpc.h"

#include "services/sync/QSyncConfig.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"
#include "services/common/ServiceOperations.h"

namespace {

void notServedYet(const char* method) { QV_LOG("%s is not served yet", method); }

} // namespace

RemoteTreeListing qsync_xpc::remoteTreeListing() const
{
    const auto current = engine();
    return RemoteTreeListing(m_remoteSnapshot.get(),
                             current ? current->pendingOperations() : std::vector<std::shared_ptr<QVSyncOperation>>(),
                             m_config.settings().localSyncPaths);
}

// An empty dictionary where neither the snapshot nor pending work knows the path.
void qsync_xpc::remoteFileInfo(const QString& path, Reply<QVariantMap> reply)
{
    QVariantMap info;
    m_snapshotQueue.sync([&] { info = remoteTreeListing().remoteFileInfo(path); });
    reply(info);
}

void qsync_xpc::pauseUploadingFSEvent() { notServedYet(__func__); }
void qsync_xpc::resumeUploadingFSEvent() { notServedYet(__func__); }
void qsync_xpc::pauseCacheFSEvent() { notServedYet(__func__); }
void qsync_xpc::resumeCacheFSEvent() { notServedYet(__func__); }
void qsync_xpc::pauseFSEventOnPath(const QString&) { notServedYet(__func__); }
void qsync_xpc::resumeFSEventOnPath(const QString&) { notServedYet(__func__); }

void qsync_xpc::contentOfDirectoryAtPath(const QString& path, bool onlyFile, bool recoursive, Reply<QVariantList> reply)
{
    QVariantList items;
    m_snapshotQueue.sync([&] { items = remoteTreeListing().contentOfDirectoryAtPath(path, onlyFile, recoursive); });
    reply(items);
}

void qsync_xpc::directoriesAtPath(const QString& path, Reply<QVariantList> reply)
{
    QStringList folders;
    m_snapshotQueue.sync([&] { folders = remoteTreeListing().directoriesAtPath(path); });
    reply(QVariantList(folders.cbegin(), folders.cend()));
}

void qsync_xpc::directoriesNotInSyncAtRemoteDirecory(const QString& path, Reply<QVariantList> reply)
{
    QStringList folders;
    m_snapshotQueue.sync([&] { folders = remoteTreeListing().directoriesNotInSyncAtRemoteDirecory(path); });
    reply(QVariantList(folders.cbegin(), folders.cend()));
}

void qsync_xpc::countDirectoriesAtPath(const QString& path, Reply<qint64> reply)
{
    qint64 count = 0;
    m_snapshotQueue.sync([&] { count = remoteTreeListing().directoriesAtPath(path).size(); });
    reply(count);
}

void qsync_xpc::pendingOperationOnPath(const QString&, Reply<bool> reply)
{
    notServedYet(__func__);
    reply(false);
}

void qsync_xpc::pendingOperationOnRemotePath(const QString& path, Reply<bool> reply)
{
    bool pending = true;
    m_snapshotQueue.sync([&] { pending = remoteTreeListing().pendingOperationOnRemotePath(path); });
    reply(pending);
}

void qsync_xpc::localSnapshotChanged(const QString&, bool) { notServedYet(__func__); }

// Each pending top-level operation, followed by its child operations.
void qsync_xpc::allPendingOperations(Reply<QVariantList> reply)
{
    QVariantList pending;
    if (const auto current = engine()) {
        for (const auto& operation : current->pendingOperations()) {
            pending << serviceoperations::operationInfo(*operation);
            for (const auto& child : operation->childOperations())
                pending << serviceoperations::operationInfo(*child);
        }
    }
    reply(pending);
}

// Waits, boundedly, for the engine's snapshot and hands a copy to the client
// as a file in this user's private temporary folder (mode 0600), which
// close() removes again. The bus serves callers of this user only.
void qsync_xpc::remoteSnapshot(Reply<QString> reply)
{
    const auto copy = [this]() -> std::unique_ptr<DirSnapshot> {
        const auto current = engine();
        return current ? current->copyCurrentSnapshotForDestination() : nullptr;
    };
    reply(serviceoperations::handOutSnapshot(copy, kRemoteSnapshotWaitLimit, kRemoteSnapshotRetryPause,
                                             [this](const QString& file) { registerTemporaryFile(file); }));
}

void qsync_xpc::registerTemporaryFile(const QString& path)
{
    QMutexLocker lock(&m_temporaryFilesMutex);
    m_temporaryFiles << path;
}

void qsync_xpc::removeTemporaryFiles()
{
    QStringList files;
    {
        QMutexLocker lock(&m_temporaryFilesMutex);
        files.swap(m_temporaryFiles);
    }
    serviceoperations::removeTemporaryFiles(files);
}

void qsync_xpc::copyLocalFile(const QString&, const QString&) { notServedYet(__func__); }
void qsync_xpc::moveLocalFile(const QString&, const QString&) { notServedYet(__func__); }
