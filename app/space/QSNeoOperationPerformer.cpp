/*
 * Carries out what the user does with items of the file space, choosing for each change between
 * two routes. An item in a sync folder is changed on the local disk, with the file events of its
 * folder paused and the change reported to the client afterwards. Any other item goes to the
 * service as a request, or is staged in the uploading folder with tags that say where it belongs.
 * Opening uses a local copy if it is current and otherwise asks for a fetch. The service's
 * notifications come back through observers registered in the constructor.
 */
#include "app/space/QSNeoOperationPerformer.h"

#include "app/space/QSNeoCacheTrimmer.h"
#include "app/space/QSNeoLocalItems.h"
#include "app/space/QSNeoSpaceSharedConfig.h"
#include "app/space/QSNeoSpacePaths.h"

#include "core/snapshot/FileAttributeKeys.h"
#include "interfaces/SyncContract.h"
#include "interfaces/UploadingItemAttributes.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

using namespace qsneospacepaths;

QSNeoOperationPerformer::QSNeoOperationPerformer(QSyncClient& client, QSNeoSpaceSharedConfig& config,
                                                 Dependencies dependencies, QObject* parent)
    : QObject(parent), m_client(client), m_config(config), m_dependencies(std::move(dependencies))
{
    // Registered so that the type can travel as an argument of queued signals between threads.
    qRegisterMetaType<QSNeoItemOperation>();
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    // Ties a notification name to a member function and keeps the token. The callback holds a bare
    // pointer to this object, so the destructor has to remove each token.
    const auto observe = [&](const QString& name, void (QSNeoOperationPerformer::*handler)(const QVariantMap&)) {
        m_observers.push_back(center.addObserver(
            name, QString(), [this, handler](const platform::Notification& n) { (this->*handler)(n.userInfo); }));
    };
    observe(synccontract::kDidStartOperationNotification, &QSNeoOperationPerformer::onOperationStarted);
    observe(synccontract::kDidCompleteOperationNotification, &QSNeoOperationPerformer::onOperationCompleted);
    observe(synccontract::kRemoteSnapshotUpdatedNotification, &QSNeoOperationPerformer::onRemoteSnapshotChanged);
    // The end of the service is learnt in two ways, by its stop notification and by the client's
    // own signal, and both lead to onServiceGone(). It can therefore run twice for one end.
    m_observers.push_back(
        center.addObserver(synccontract::kStopNotification, QString(), [this](const platform::Notification&) { onServiceGone(); }));
    QObject::connect(&m_client, &QSyncClient::serviceGone, this, &QSNeoOperationPerformer::onServiceGone);
}

QSNeoOperationPerformer::~QSNeoOperationPerformer()
{
    // Comes first: work still running in the pool may use this object's members.
    m_workers.waitForDone();
    for (auto token : m_observers)
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
}

// ---- The local-copy rule ----------------------------------------------------------------

std::optional<QString> QSNeoOperationPerformer::cachePathForRemotePath(const QString& remotePath)
{
    // Empty when the path gets no place inside the cache folder; callers have to check before they
    // touch the disk.
    return confinedPath(m_config.cacheDir(), remotePath);
}

std::optional<QString> QSNeoOperationPerformer::thumbnailPathForRemotePath(const QString& remotePath)
{
    return confinedPath(m_config.thumbnailsBasePath(), remotePath);
}

std::optional<QString> QSNeoOperationPerformer::localPathForRemotePath(const QString& remotePath)
{
    // The synced place is used only if the item is not excluded. An excluded item inside a sync
    // folder gets its cache path instead, the same rule that isRemotePathSynced() applies.
    if (const auto synced = m_client.localSyncPathOfRemotePath(remotePath)) {
        if (!m_client.isRemotePathExcluded(remotePath))
            return synced;
    }
    return cachePathForRemotePath(remotePath);
}

bool QSNeoOperationPerformer::isRemotePathSynced(const QString& remotePath)
{
    return m_client.localSyncPathOfRemotePath(remotePath) && !m_client.isRemotePathExcluded(remotePath);
}

QSNeoItemIcons::ItemState QSNeoOperationPerformer::itemState(const QString& remotePath)
{
    QSNeoItemIcons::ItemState state;
    // The trash is described only by whether it has entries. If the listing fails, it counts as
    // empty.
    if (remotePath == kTrash) {
        const auto entries = m_client.contentOfDirectoryAtPath(kTrash, false, false);
        state.trashHasEntries = entries && !entries->isEmpty();
        return state;
    }
    const std::optional<QVariantMap> info = m_client.remoteFileInfo(remotePath);
    // Without an answer the item stays unknown, not a directory and with nothing pending; whether
    // it is synced is still worked out below.
    if (info) {
        state.known = true;
        state.isDirectory = info->value(NSFileType).toString() == NSFileTypeDirectory;
        state.pending =
            QSNeoItemOperation::fromDictionary(info->value(synccontract::kPendingOperationKey).toMap());
    }
    state.synced = isRemotePathSynced(remotePath);
    // The path state is asked for by local path and only means something for a synced item; for
    // others it stays Unknown.
    if (state.synced) {
        if (const std::optional<QString> local = localPathForRemotePath(remotePath))
            state.pathState = m_client.pendingOperationOnPath(*local);
    }
    return state;
}

// ---- Item changes -------------------------------------------------------------------------

void QSNeoOperationPerformer::openItem(const QString& remotePath, const QString& application)
{
    // Trimmed before the local copy is looked at. Doing it later could remove the very file that
    // is about to be opened.
    trimCache();
    const std::optional<QString> local = localPathForRemotePath(remotePath);
    const std::optional<QVariantMap> info = m_client.remoteFileInfo(remotePath);
    if (!local || !info) {
        QV_LOG("Nothing is known of the item, or it has no place here: %s", qPrintable(remotePath));
        return;
    }
    const QDateTime remoteTime = info->value(NSFileModificationDate).toDateTime();
    const QFileInfo localInfo(*local);
    // Times are compared in whole seconds, so a local time of 12:00:05.700 matches a remote one of
    // 12:00:05. Without a valid remote time nothing proves the copy current, and the item is
    // fetched.
    if (localInfo.exists() && remoteTime.isValid()
        && localInfo.lastModified().toSecsSinceEpoch() == remoteTime.toSecsSinceEpoch()) {
        openChecked(*local, application);
        return;
    }
    // The service fetches into its cache folder, synced item or not: the
    // fresh copy there is the one to open.
    const std::optional<QString> fetched = cachePathForRemotePath(remotePath);
    if (!fetched)
        return;
    // The file is not opened here. The request carries the wish to open it, the path where it will
    // lie and, if one was chosen, the application.
    QVariantMap options{{kSpaceOperationKey, kSpaceOperationOpen}, {kFileToOpenKey, *fetched}};
    if (!application.isEmpty())
        options.insert(kOpenWithKey, application);
    m_client.cacheFile(remotePath, options);
}

void QSNeoOperationPerformer::inSyncedFolder(const QString& localFolder, const std::function<void()>& change)
{
    // The watch is off only during the change, so the client does not take the step for an outside
    // edit. The report at the end tells it to look at the folder, and is sent even if the change
    // failed.
    m_client.pauseFSEventOnPath(localFolder);
    change();
    m_client.resumeFSEventOnPath(localFolder);
    m_client.localSnapshotChanged(localFolder);
}

bool QSNeoOperationPerformer::stage(const QString& stagedPath, const QString& remoteFolder,
                                    const QString& originalPath, const std::function<bool(const QString&)>& make)
{
    // An item already waiting under this name keeps its own tags: tagging it
    // again would send it somewhere else and lose the new one.
    if (QFileInfo::exists(stagedPath) || QFileInfo(stagedPath).isSymLink()) {
        QV_LOG("An item of that name already waits to be uploaded: %s", qPrintable(stagedPath));
        return false;
    }
    const QString uploading = QFileInfo(stagedPath).path();
    // Paused until the item is both made and tagged, so that no event announces it while its
    // destination is still unknown.
    m_client.pauseUploadingFSEvent();
    bool staged = make(stagedPath);
    if (staged) {
        // The tags hold the remote folder and the original path. The staged file name alone does
        // not say where the item should go.
        if (const platform::Error error = UploadingItemAttributes::write(stagedPath, remoteFolder, originalPath)) {
            QV_LOG("The staged item could not be tagged: %s", qPrintable(error.description()));
            // An untagged item would wait for ever: it goes again.
            QSNeoLocalItems::removeItem(stagedPath);
            staged = false;
        }
    }
    m_client.resumeUploadingFSEvent();
    // Reported only after success, and after the events are on again. On failure there is nothing
    // new to upload.
    if (staged)
        m_client.localSnapshotChanged(uploading);
    return staged;
}

void QSNeoOperationPerformer::createFolder(const QString& remotePath)
{
    // The root is refused: it has no name to create.
    if (!platform::paths::isPlainAbsolutePath(remotePath) || remotePath == QStringLiteral("/"))
        return;
    if (isRemotePathSynced(remotePath)) {
        const std::optional<QString> local = localPathForRemotePath(remotePath);
        if (!local)
            return;
        const QString parent = QFileInfo(*local).path();
        // mkpath() also makes missing parents and succeeds if the folder is already there.
        inSyncedFolder(parent, [&] { QDir().mkpath(*local); });
        return;
    }
    const QString uploading = m_client.uploadingDir();
    // An empty uploading folder means there is nowhere to stage, so the request is dropped.
    if (uploading.isEmpty())
        return;
    // "/Docs/New" is staged as "New" in the uploading folder and tagged with "/Docs". Items of the
    // same name for different remote folders share one staged path, so the second is turned away
    // while the first waits.
    stage(joined(uploading, nameOf(remotePath)), parentOf(remotePath), remotePath,
          [](const QString& staged) { return QDir().mkpath(staged); });
}

void QSNeoOperationPerformer::copyItemsIntoSpace(const QString& remoteFolder, const QString& localSource)
{
    const QFileInfo source(localSource);
    // exists() follows links, so a link whose target is gone is refused as a source.
    if (!platform::paths::isPlainAbsolutePath(remoteFolder) || !source.exists()) {
        QV_LOG("Nothing to copy, or nowhere to copy it: %s", qPrintable(localSource));
        return;
    }
    const QString name = source.fileName();
    if (isRemotePathSynced(remoteFolder)) {
        const std::optional<QString> folder = localPathForRemotePath(remoteFolder);
        if (!folder)
            return;
        // The target folder itself is paused and reported, since the new item appears directly in
        // it.
        inSyncedFolder(*folder, [&] {
            if (!QSNeoLocalItems::copyItem(source.absoluteFilePath(), joined(*folder, name)))
                QV_LOG("The item could not be copied in: %s", qPrintable(localSource));
        });
        return;
    }
    const QString uploading = m_client.uploadingDir();
    if (uploading.isEmpty())
        return;
    // The absolute source path is stored as the original, so the tag does not depend on the
    // working directory.
    stage(joined(uploading, name), remoteFolder, source.absoluteFilePath(),
          [&](const QString& staged) { return QSNeoLocalItems::copyItem(source.absoluteFilePath(), staged); });
}

void QSNeoOperationPerformer::deleteItems(const QString& remotePath, bool trash)
{
    // A synced item is moved to the Trash locally, whatever the flag says; the flag is passed on
    // only for items the service deletes itself.
    if (isRemotePathSynced(remotePath)) {
        const std::optional<QString> local = localPathForRemotePath(remotePath);
        if (!local)
            return;
        // The parent is paused, because removing an item changes the folder that holds it.
        inSyncedFolder(QFileInfo(*local).path(), [&] {
            if (!m_dependencies.moveToTrash(*local))
                QV_LOG("The item could not be moved to the Trash: %s", qPrintable(*local));
        });
        return;
    }
    m_client.deleteFile(remotePath, trash);
}

void QSNeoOperationPerformer::renameItem(const QString& oldRemotePath, const QString& newRemotePath)
{
    if (!platform::paths::isPlainAbsolutePath(newRemotePath))
        return;
    const bool oldSynced = isRemotePathSynced(oldRemotePath);
    const bool newSynced = isRemotePathSynced(newRemotePath);
    // A purely local rename is possible only if both ends are synced; otherwise one end has no
    // place in a sync folder.
    if (oldSynced && newSynced) {
        const std::optional<QString> from = localPathForRemotePath(oldRemotePath);
        const std::optional<QString> to = localPathForRemotePath(newRemotePath);
        if (!from || !to)
            return;
        const QString fromFolder = QFileInfo(*from).path();
        const QString toFolder = QFileInfo(*to).path();
        // A rename changes two folders, the one the item leaves and the one it enters, so both are
        // paused and both are reported.
        m_client.pauseFSEventOnPath(fromFolder);
        m_client.pauseFSEventOnPath(toFolder);
        // An item already at the target is left as it is, and the rename is refused.
        if (QFileInfo::exists(*to) || !QDir().rename(*from, *to))
            QV_LOG("The item could not be renamed: %s", qPrintable(*from));
        m_client.resumeFSEventOnPath(fromFolder);
        m_client.resumeFSEventOnPath(toFolder);
        m_client.localSnapshotChanged(fromFolder);
        m_client.localSnapshotChanged(toFolder);
        return;
    }
    // With at most one synced end the server does the rename. Moving "/Synced/a" to "/Other/a",
    // for instance, is followed by a sync of "/Synced", where the item has to disappear.
    m_client.renameFile(oldRemotePath, newRemotePath);
    // The side that is synced brings its folder in line with the server.
    if (oldSynced)
        m_client.syncPath(parentOf(oldRemotePath));
    else if (newSynced)
        m_client.syncPath(parentOf(newRemotePath));
}

void QSNeoOperationPerformer::downloadItem(const QString& remotePath, const QString& localFolder)
{
    m_client.downloadFile(remotePath, localFolder);
}

std::optional<QVariantList> QSNeoOperationPerformer::contentOfDirectoryAtPath(const QString& remoteFolder,
                                                                             bool onlyFile, bool recursive)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_listingMutex);
        // The very first request is no change. Asking for "/A", "/A" and "/B" in turn signals only
        // at "/B". The path is compared and stored under one lock, so two threads cannot both
        // judge by the same old value.
        changed = m_lastRequestedPath && *m_lastRequestedPath != remoteFolder;
        m_lastRequestedPath = remoteFolder;
    }
    // Emitted after the lock is released: a directly connected slot that lists a folder would
    // otherwise wait for the mutex its own thread holds.
    if (changed)
        emit listedFolderChanged(remoteFolder);
    return m_client.contentOfDirectoryAtPath(remoteFolder, onlyFile, recursive);
}

// ---- The cache ------------------------------------------------------------------------------

quint64 QSNeoOperationPerformer::cacheSize() { return m_config.currentCacheSize(); }

void QSNeoOperationPerformer::trimCache()
{
    // Folders and limit are read from the configuration at each call, so a changed limit applies
    // at the next trim. Files are removed by the trimmer's default remover.
    QSNeoCacheTrimmer(m_config.cacheDir(), m_config.thumbnailsBasePath()).trim(m_config.viewSettings().maxCacheSize);
}
