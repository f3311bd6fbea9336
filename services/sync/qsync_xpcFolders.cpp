// Sync folders and exclusions: the two path mappings, adding, removing,
// excluding and including, the first pass of a folder, and the exclusion
// queries.
#include "services/sync/qsync_xpc.h"

#include "interfaces/SyncContract.h"
#include "services/sync/QSyncConfig.h"
#include "services/sync/SyncFolderTable.h"

#include "core/sync/QVSyncOperation.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kUserDataFolderName = QStringLiteral("Microsoft User Data");
const QString kRemotePathKey = QStringLiteral("remotePath");
const QString kLocalPathKey = QStringLiteral("localPath");
const QString kOfflinePathsKey = QStringLiteral("offline_paths");
// After the download kept both copies, the local file is what goes up.
constexpr qint32 kUploadConflictMode = QVSyncOperation::kConflictModeNewerWins;

std::shared_ptr<QVSyncOperation> transfer(qint32 direction, const QString& path, const QString& additionalPath,
                                          qint32 conflictMode)
{
    auto operation = QVSyncOperation::create(QVSyncOperation::kTypeSync, direction);
    operation->setPath(path);
    operation->setAdditionalPath(additionalPath);
    operation->setPreferredConfilctReolutionMode(conflictMode);
    return operation;
}

} // namespace

SyncFolderTable qsync_xpc::folderTable() const { return SyncFolderTable(m_config.settings().localSyncPaths); }

std::optional<QString> qsync_xpc::localPathOfRemoteSyncPath(const QString& remotePath) const
{
    return folderTable().localPathOfRemoteSyncPath(remotePath);
}

// A path in an offline sync folder (its local folder is gone) has no remote
// path: the engine then takes the folder's disappearance for nothing to do,
// never for deletions to send to the server.
QString qsync_xpc::remotePathOfLocalSyncPath(const QString& localPath)
{
    const SyncFolderTable table = folderTable();
    const std::optional<QString> root = table.localRootOfLocalPath(localPath);
    if (!root || !QFileInfo(*root).isDir())
        return {};
    return table.remotePathOfLocalSyncPath(localPath).value_or(QString());
}

void qsync_xpc::schedule(const std::shared_ptr<QVSyncOperation>& operation)
{
    if (const auto current = engine())
        current->scheduleSync(operation);
}

void qsync_xpc::syncPath(const QString& path) { syncFolder(path, FolderPass::SyncedAllAlong); }

void qsync_xpc::syncFolder(const QString& remotePath, FolderPass pass)
{
    const std::optional<QString> localPath = localPathOfRemoteSyncPath(remotePath);
    if (!localPath) {
        QV_LOG("Error: Local path for %s not found! Remove it from sync list!", qPrintable(remotePath));
        return;
    }
    if (!localRootIsReady(remotePath, *localPath, pass == FolderPass::New))
        return;
    // Before the remote tree is known a first pass cannot tell what to download;
    // the delayed start runs the first pass of every folder then.
    const auto current = engine();
    if (!current || !m_remoteSnapshotReady)
        return;
    // The download deletes nothing here and the upload nothing on the
    // server: the download leaves what only this computer has, and the
    // upload what only the server has. A file that
    // differs on the two sides is kept twice: the server's copy comes down
    // beside the local one under a free name, then both go up (and the
    // server keeps its earlier version).
    auto upload = transfer(QVSyncOperation::kDirectionUpload, *localPath, remotePath, kUploadConflictMode);
    // A file edited here while the service was stopped, keeping its size and
    // time, goes up too: only its contents tell it from the server's copy.
    if (pass == FolderPass::SyncedAllAlong)
        upload->setOptions({{kQVOperationOptionSendEditsKeepingTime, true}});
    if (current->attributesOfItemAtPath(remotePath).isEmpty()) {
        current->scheduleSync(upload);
        return;
    }
    auto download = transfer(QVSyncOperation::kDirectionDownload, remotePath, *localPath,
                             QVSyncOperation::kConflictModeKeepBoth);
    // A file deleted here while the service was stopped goes on the server
    // too, unless the server changed it meanwhile.
    if (pass == FolderPass::SyncedAllAlong)
        download->setOptions({{kQVOperationOptionSendDeletesMadeHere, true}});
    m_bookkeeping.holdUploadUntil(download, upload);
    current->scheduleSync(download);
    if (pass == FolderPass::SyncedAllAlong)
        scheduleFetchesDue(remotePath, *current);
}

bool qsync_xpc::localRootIsReady(const QString& remotePath, const QString& localPath, bool newFolder)
{
    const QString root = folderTable().localRootOfLocalPath(localPath).value_or(localPath);
    if (!newFolder && !QFileInfo(root).isDir()) {
        reportOffline(root);
        return false;
    }
    if (QFileInfo(localPath).isDir())
        return true;
    if (QFileInfo::exists(localPath)) {
        QV_LOG("The local side of %s is no folder: %s", qPrintable(remotePath), qPrintable(localPath));
        return false;
    }
    QV_LOG("Warning: Local path doesn't exist");
    if (!QDir().mkpath(localPath))
        return false;
    QV_LOG("Directory created! Sync it!!!");
    return true;
}

void qsync_xpc::reportOffline(const QString& localPath)
{
    QV_LOG("The local folder %s of a sync folder is missing: the folder stays offline", qPrintable(localPath));
    QStringList offline;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_offlineFolders.contains(localPath))
            m_offlineFolders << localPath;
        offline = m_offlineFolders;
    }
    QVariantMap info = m_status.getSyncInfo(qsyncstatus::syncStatusStarted);
    info.insert(kOfflinePathsKey, offline);
    m_status.replaceSyncInfo(info, qsyncstatus::syncStatusStarted);
}

void qsync_xpc::addSyncPath(const QString& path, const QString& localSyncPath)
{
    const QString remotePath = SyncFolderTable::cleanRemotePath(path);
    if (remotePath.isEmpty() || remotePath == QStringLiteral("/")) {
        QV_LOG("A sync folder needs a remote folder below the root");
        return;
    }
    const QString localPath = standardizedPath(localSyncPath);
    m_config.changeAndSave([&](QSyncConfig::Settings& settings) {
        if (localPath.isEmpty())
            settings.localSyncPaths.remove(remotePath);
        else
            settings.localSyncPaths.insert(remotePath, localPath);
    });
    excludeUserDataOfSyncPath(remotePath, localPath);
    {
        QMutexLocker lock(&m_mutex);
        m_localPathToFix << localPath;
        m_offlineFolders.removeAll(localPath);
    }
    syncFolder(remotePath, FolderPass::New);
    if (const auto current = engine())
        current->setFSEventStreamOnPaths(watchedFolders());
    post(kPathAddedNotification, {{kRemotePathKey, remotePath}, {kLocalPathKey, localPath}});
}

void qsync_xpc::excludeUserDataOfSyncPath(const QString& remotePath, const QString& localPath)
{
    const QString documents = m_dependencies.documentsFolder;
    if (!documents.isEmpty() && !localPath.isEmpty() && standardizedPath(documents) == localPath)
        excludeSyncPath(remotePath + u'/' + kUserDataFolderName);
}

void qsync_xpc::removeSyncPath(const QString& path)
{
    const QString localPath = localPathOfRemoteSyncPath(path).value_or(QString());
    const QString remotePath = SyncFolderTable::cleanRemotePath(path);
    if (remotePath.isEmpty())
        return;
    m_config.changeAndSave([&](QSyncConfig::Settings& settings) { settings.localSyncPaths.remove(remotePath); });
    if (const auto current = engine()) {
        current->setFSEventStreamOnPaths(watchedFolders());
        current->cancelOperationsAtOrBelow(remotePath);
        if (!localPath.isEmpty()) {
            current->cancelOperationsAtOrBelow(localPath);
            // Added again later, the folder starts anew: what its files were
            // then would take a file missing from it for a delete to send.
            current->deleteMTimeOfFile(localPath);
        }
    }
    const QVariantMap info{{kRemotePathKey, remotePath}, {kLocalPathKey, localPath}};
    onMainQueueAfter(kRemovedNotificationDelay, [this, info] { post(kPathRemovedNotification, info); });
}

void qsync_xpc::excludeSyncPath(const QString& path)
{
    if (path.isEmpty())
        return;
    const std::optional<QString> localPath = localPathOfRemoteSyncPath(path);
    const auto current = engine();
    if (current) {
        if (localPath)
            current->addLocalExclusionPath(*localPath);
        current->addRemoteExclusionPath(path);
    }
    if (!m_config.settings().exclusionsSyncPaths.contains(path)) {
        m_config.changeAndSave([&](QSyncConfig::Settings& settings) {
            if (!settings.exclusionsSyncPaths.contains(path))
                settings.exclusionsSyncPaths << path;
        });
    }
    if (current) {
        current->cancelOperationsAtOrBelow(path);
        if (localPath)
            current->cancelOperationsAtOrBelow(*localPath);
    }
    post(kPathExcludedNotification, {{kRemotePathKey, path}});
}

void qsync_xpc::includeSyncPath(const QString& path)
{
    if (path.isEmpty())
        return;
    const std::optional<QString> localPath = localPathOfRemoteSyncPath(path);
    if (const auto current = engine()) {
        if (localPath)
            current->removeLocalExclusionPath(*localPath);
        current->removeRemoteExclusionPath(path);
    }
    m_config.changeAndSave([&](QSyncConfig::Settings& settings) { settings.exclusionsSyncPaths.removeAll(path); });
    syncFolder(path, FolderPass::Included);
    post(kPathIncludedNotification, {{kRemotePathKey, path}});
}

bool qsync_xpc::isRemotePathExcluded(const QString& path, bool* isBasePathOfExclusion)
{
    const auto current = engine();
    return !path.isEmpty() && current && current->isRemotePathExcluded(path, isBasePathOfExclusion);
}

bool qsync_xpc::isLocalPathExcluded(const QString& path, bool* isBasePathOfExclusion)
{
    const auto current = engine();
    return !path.isEmpty() && current && current->isLocalPathExcluded(path, isBasePathOfExclusion);
}

void qsync_xpc::allPathsInSync(Reply<QVariantMap> reply) { reply(m_config.settings().localSyncPaths); }

QString qsync_xpc::uploadingDir() { return m_uploadingDir; }
QString qsync_xpc::cacheDir() { return m_cacheDir; }
void qsync_xpc::uploadingDirWithReply(Reply<QString> reply) { reply(m_uploadingDir); }
void qsync_xpc::cacheDirWithReply(Reply<QString> reply) { reply(m_cacheDir); }
