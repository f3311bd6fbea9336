// Remote-tree queries and the remote snapshot handed to clients.
#include "services/sync/qsync_xpc.h"

#include "services/sync/QSyncConfig.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"
#include "services/common/ServiceOperations.h"

// The pending work and the folders are taken before the engine's snapshot is
// held: the reader must not call the engine, and the engine's changes to the
// snapshot wait while a question is answered.
void qsync_xpc::askRemoteTree(const std::function<void(const RemoteTreeListing&)>& question) const
{
    const auto current = engine();
    std::vector<std::shared_ptr<QVSyncOperation>> pending;
    if (current)
        pending = current->pendingOperations();
    const QVariantMap folders = m_config.settings().localSyncPaths;
    const auto answer = [&](const DirSnapshot* snapshot) { question(RemoteTreeListing(snapshot, std::move(pending), folders)); };
    if (current)
        current->readRemoteSnapshot(answer);
    else
        answer(nullptr);
}

// An empty dictionary where neither the snapshot nor pending work knows the path.
void qsync_xpc::remoteFileInfo(const QString& path, Reply<QVariantMap> reply)
{
    QVariantMap info;
    askRemoteTree([&](const RemoteTreeListing& tree) { info = tree.remoteFileInfo(path); });
    reply(info);
}

void qsync_xpc::contentOfDirectoryAtPath(const QString& path, bool onlyFile, bool recoursive, Reply<QVariantList> reply)
{
    QVariantList items;
    askRemoteTree([&](const RemoteTreeListing& tree) { items = tree.contentOfDirectoryAtPath(path, onlyFile, recoursive); });
    reply(items);
}

void qsync_xpc::directoriesAtPath(const QString& path, Reply<QVariantList> reply)
{
    QStringList folders;
    askRemoteTree([&](const RemoteTreeListing& tree) { folders = tree.directoriesAtPath(path); });
    reply(QVariantList(folders.cbegin(), folders.cend()));
}

void qsync_xpc::directoriesNotInSyncAtRemoteDirecory(const QString& path, Reply<QVariantList> reply)
{
    QStringList folders;
    askRemoteTree([&](const RemoteTreeListing& tree) { folders = tree.directoriesNotInSyncAtRemoteDirecory(path); });
    reply(QVariantList(folders.cbegin(), folders.cend()));
}

void qsync_xpc::countDirectoriesAtPath(const QString& path, Reply<qint64> reply)
{
    qint64 count = 0;
    askRemoteTree([&](const RemoteTreeListing& tree) { count = tree.directoriesAtPath(path).size(); });
    reply(count);
}

void qsync_xpc::pendingOperationOnRemotePath(const QString& path, Reply<bool> reply)
{
    bool pending = true;
    askRemoteTree([&](const RemoteTreeListing& tree) { pending = tree.pendingOperationOnRemotePath(path); });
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
