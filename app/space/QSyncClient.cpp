/*
 * Talks to the sync service for the tray application, turning its asynchronous replies into
 * blocking calls with a time limit. Most calls go through connected(), which loads the table of
 * sync folders on first use and again after the connection was lost. Distributed notifications
 * then keep that table and the cached remote tree up to date. m_mutex guards the connection flags,
 * the tree, the cached folders and the last status; it is held briefly and never while waiting for
 * the service.
 */
#include "app/space/QSyncClient.h"

#include "core/snapshot/DirSnapshot.h"
#include "interfaces/SyncContract.h"
#include "interfaces/QSyncXPCClient.h"
#include "platform/log/Log.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QMutexLocker>
#include <QSemaphore>

namespace {

// Both are handed to DirSnapshot when remoteSnapshot() reads the service's file; the tree starts
// at the root of the file space.
const QString kSnapshotRoot = QStringLiteral("/");
const QString kSnapshotType = QStringLiteral("sync");

} // namespace

// The bus client gets the same call timeout that the waits in this class use by default.
QSyncClient::QSyncClient(QObject* parent)
    : QSyncClient(std::make_shared<QSyncXPCClient>(QString::fromLatin1(qsync_xpcProtocol::kBusName),
                                                   Options().callTimeout),
                  Options(), parent)
{
}

// An injected service works without a bus name: with an empty serviceName no watcher is made, and
// the loss of the service is then not noticed through the bus.
QSyncClient::QSyncClient(std::shared_ptr<qsync_xpcProtocol> service, Options options, QObject* parent)
    : QObject(parent), m_service(std::move(service)), m_options(std::move(options))
{
    if (!m_options.serviceName.isEmpty()) {
        m_watcher = new QDBusServiceWatcher(m_options.serviceName, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForUnregistration, this);
        // Qualified because this class has its own connect(), which hides QObject's.
        QObject::connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &QSyncClient::onServiceNameLost);
    }
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    // Ties a notification to a member function that takes its user info. The callbacks hold a bare
    // `this`, so each token is stored for the destructor.
    const auto observe = [&](const QString& name, void (QSyncClient::*handler)(const QVariantMap&)) {
        m_observers.push_back(center.addObserver(
            name, QString(), [this, handler](const platform::Notification& n) { (this->*handler)(n.userInfo); }));
    };
    observe(synccontract::kPathAddedNotification, &QSyncClient::onSyncPathAdded);
    observe(synccontract::kPathRemovedNotification, &QSyncClient::onSyncPathRemoved);
    observe(synccontract::kRemoteSnapshotUpdatedNotification, &QSyncClient::onRemoteSnapshotUpdated);
    // Registered by hand because onServiceStarted() takes no user info and does not fit `observe`.
    m_observers.push_back(
        center.addObserver(synccontract::kStartNotification, QString(), [this](const platform::Notification&) { onServiceStarted(); }));
}

// The observers must go before the members do, since their callbacks would otherwise reach a
// destroyed object.
QSyncClient::~QSyncClient()
{
    for (auto token : m_observers)
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
}

// Blocks the calling thread until the reply arrives or `limit` passes; nothing is returned on a
// timeout. `send` is called once, at once, so the callers' lambdas may capture locals by
// reference, but the reply callback may outlive them and owns only the box.
template <typename T>
std::optional<T> QSyncClient::waitForReply(const std::function<void(qsync_xpcProtocol::Reply<T>)>& send,
                                           std::chrono::milliseconds limit) const
{
    // The reply may come after the limit, from a worker thread: it only
    // fills the shared box, which outlives this call.
    struct Box {
        QMutex mutex;
        std::optional<T> value;
        QSemaphore answered;
    };
    auto box = std::make_shared<Box>();
    send([box](const T& value) {
        {
            QMutexLocker lock(&box->mutex);
            box->value = value;
        }
        // Released after the value is stored and the lock dropped, so a woken waiter finds the
        // value ready.
        box->answered.release();
    });
    if (!box->answered.tryAcquire(1, int(limit.count())))
        return std::nullopt;
    QMutexLocker lock(&box->mutex);
    return box->value;
}

// ---- Connection ---------------------------------------------------------------------

bool QSyncClient::connect()
{
    // connected() comes through here on each call, so an existing connection costs only one short
    // lock.
    if (isConnected())
        return true;
    // There is no separate handshake: an answer with the folder table is what counts as being
    // connected.
    const auto table = waitForReply<QVariantMap>(
        [service = m_service](auto reply) { service->allPathsInSync(std::move(reply)); }, m_options.callTimeout);
    if (!table) {
        QV_LOG("The sync service did not answer");
        return false;
    }
    // The table is filled before the flag is set, so a thread that sees the connection also finds
    // the new table.
    m_table.replace(*table);
    {
        QMutexLocker lock(&m_mutex);
        m_connected = true;
        m_closing = false;
        // The folders may differ after a restart of the service, so each new connection forgets
        // them and cachedFolder() asks again.
        m_cachedCacheDir.reset();
        m_cachedUploadingDir.reset();
    }
    // Emitted after m_mutex is released, so a directly connected slot may call methods that take
    // it.
    emit syncPathsChanged();
    return true;
}

bool QSyncClient::isConnected() const
{
    QMutexLocker lock(&m_mutex);
    return m_connected;
}

void QSyncClient::close()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_connected)
            return;
        // Set before the service is told to close, so that the loss of its bus name that follows
        // is taken as expected.
        m_closing = true;
        m_connected = false;
    }
    m_service->close();
}

// Only forgets the connection; unlike close() it tells the service nothing. The next call through
// connected() reads the table again.
void QSyncClient::disconnect()
{
    QMutexLocker lock(&m_mutex);
    m_connected = false;
}

void QSyncClient::onServiceNameLost()
{
    bool unexpected = false;
    {
        QMutexLocker lock(&m_mutex);
        // A loss is news only while connected and not closing. After close() or before the first
        // connect() the name may vanish without a signal.
        unexpected = m_connected && !m_closing;
        m_connected = false;
        // Cleared so that the next loss is judged afresh.
        m_closing = false;
    }
    if (!unexpected)
        return;
    QV_LOG("The sync service went away");
    emit serviceGone();
}

// The result of connect() is not looked at: the call goes out either way and its own wait decides.
// With a silent service a blocking query can therefore take two waits, one for the table and one
// for the query.
qsync_xpcProtocol& QSyncClient::connected()
{
    connect();
    return *m_service;
}

// ---- Sync folders -------------------------------------------------------------------

std::optional<QString> QSyncClient::localSyncPathOfRemotePath(const QString& remotePath)
{
    // The lookup itself runs on the table in memory. If the service does not answer, the table as
    // last known is used.
    connect();
    return m_table.localSyncPathOfRemotePath(remotePath);
}

std::optional<QString> QSyncClient::remotePathOfLocalSyncPath(const QString& localPath)
{
    connect();
    return m_table.remotePathOfLocalSyncPath(localPath);
}

// Applies the change straight to the table, without asking the service for all folders again.
void QSyncClient::onSyncPathAdded(const QVariantMap& userInfo)
{
    m_table.onSyncPathAdded(userInfo.value(synccontract::kRemotePathKey).toString(),
                            userInfo.value(synccontract::kLocalPathKey).toString());
    emit syncPathsChanged();
}

void QSyncClient::onSyncPathRemoved(const QVariantMap& userInfo)
{
    // The remote path alone identifies the entry, so the local one is not needed.
    m_table.onSyncPathRemoved(userInfo.value(synccontract::kRemotePathKey).toString());
    emit syncPathsChanged();
}

void QSyncClient::onServiceStarted()
{
    // Changes made while the service was down never reached us: the next
    // call reads the table again and the next request loads the tree anew.
    {
        QMutexLocker lock(&m_mutex);
        m_connected = false;
        m_snapshot.reset();
    }
    // m_connected is already false here, so a slot that queries the service triggers a fresh
    // connection.
    emit serviceStarted();
}

void QSyncClient::onRemoteSnapshotUpdated(const QVariantMap& userInfo)
{
    const QVariantList updates = userInfo.value(synccontract::kUpdatesKey).toList();
    QMutexLocker lock(&m_mutex);
    // Without a loaded tree there is nothing to patch: the next remoteSnapshot() loads a whole
    // one.
    if (!m_snapshot || updates.isEmpty())
        return;
    // Callers of remoteSnapshot() may still be reading the current tree, so a copy is patched and
    // swapped in, and theirs stays unchanged.
    auto patched = std::make_shared<DirSnapshot>(*m_snapshot);
    // A change list that cannot be applied whole leaves a tree nobody can
    // trust: the next request loads the service's.
    if (patched->updateWithArray(updates))
        m_snapshot = std::move(patched);
    else
        m_snapshot.reset();
}

// ---- Blocking queries -----------------------------------------------------------------

std::optional<QVariantMap> QSyncClient::remoteFileInfo(const QString& remotePath)
{
    auto& service = connected();
    const auto info = waitForReply<QVariantMap>(
        [&](auto reply) { service.remoteFileInfo(remotePath, std::move(reply)); }, m_options.callTimeout);
    // The bus has no "nothing": the service answers an unknown path with an empty dictionary.
    if (!info || info->isEmpty())
        return std::nullopt;
    return info;
}

// An empty list is passed on as an answer; only a missing reply gives nothing.
std::optional<QVariantList> QSyncClient::contentOfDirectoryAtPath(const QString& remotePath, bool onlyFile,
                                                                  bool recursive)
{
    auto& service = connected();
    return waitForReply<QVariantList>(
        [&](auto reply) { service.contentOfDirectoryAtPath(remotePath, onlyFile, recursive, std::move(reply)); },
        m_options.callTimeout);
}

// Goes to the service directly, as countDirectoriesAtPath() does, so it neither loads the folder
// table nor changes the connected state.
std::optional<QVariantList> QSyncClient::directoriesNotInSyncAtRemoteDirecory(const QString& remotePath)
{
    return waitForReply<QVariantList>(
        [&](auto reply) { m_service->directoriesNotInSyncAtRemoteDirecory(remotePath, std::move(reply)); },
        m_options.callTimeout);
}

std::optional<qint64> QSyncClient::countDirectoriesAtPath(const QString& remotePath)
{
    return waitForReply<qint64>([&](auto reply) { m_service->countDirectoriesAtPath(remotePath, std::move(reply)); },
                                m_options.callTimeout);
}

// Uses the service's own synchronous call, so the time limits of this class do not apply to it.
bool QSyncClient::isRemotePathExcluded(const QString& remotePath, bool* isBasePathOfExclusion)
{
    return connected().isRemotePathExcluded(remotePath, isBasePathOfExclusion);
}

bool QSyncClient::isLocalPathExcluded(const QString& localPath, bool* isBasePathOfExclusion)
{
    return connected().isLocalPathExcluded(localPath, isBasePathOfExclusion);
}

QSyncClient::PathState QSyncClient::pendingOperationOnPath(const QString& localPath)
{
    auto& service = connected();
    // An optional around a bool: `!pending` asks whether a reply came, `*pending` what it said.
    const auto pending = waitForReply<bool>(
        [&](auto reply) { service.pendingOperationOnPath(localPath, std::move(reply)); }, m_options.callTimeout);
    // No answer is not "in sync": the badge must not claim what nobody said.
    if (!pending)
        return PathState::Unknown;
    return *pending ? PathState::Pending : PathState::Synced;
}

std::optional<QString> QSyncClient::linkForSharingFile(const QString& remotePath, bool isDirectory)
{
    auto& service = connected();
    const auto link = waitForReply<QString>(
        [&](auto reply) { service.linkForSharingFile(remotePath, isDirectory, std::move(reply)); },
        m_options.snapshotTimeout);
    // An empty link is treated like no reply, so a returned link has text in it.
    if (!link || link->isEmpty())
        return std::nullopt;
    return link;
}

bool QSyncClient::sendSharingFileByEmail(const QString& remotePath, bool isDirectory, const QStringList& emails)
{
    auto& service = connected();
    // False means either that the service said so or that no reply came in time. A late reply is
    // dropped, so false does not prove that no mail went out.
    return waitForReply<bool>(
               [&](auto reply) { service.sendSharingFileByEmail(remotePath, isDirectory, emails, std::move(reply)); },
               m_options.snapshotTimeout)
        .value_or(false);
}

// Returns the cached tree, or has the service name a snapshot file and loads that. Any failure
// gives null and caches nothing, so the next call tries again. The tree is const and shared: a
// later change replaces it rather than altering it under the caller.
std::shared_ptr<const DirSnapshot> QSyncClient::remoteSnapshot()
{
    // One load at a time: a second caller takes the first one's tree.
    QMutexLocker loading(&m_snapshotLoadMutex);
    {
        // This lock must end before connected() below, which takes m_mutex itself. Where both
        // locks are held, m_snapshotLoadMutex is taken first.
        QMutexLocker lock(&m_mutex);
        if (m_snapshot)
            return m_snapshot;
    }
    auto& service = connected();
    const auto file =
        waitForReply<QString>([&](auto reply) { service.remoteSnapshot(std::move(reply)); }, m_options.snapshotTimeout);
    if (!file || file->isEmpty())
        return nullptr;
    auto snapshot = std::make_shared<DirSnapshot>(
        DirSnapshot::initWithContentsOfFileForDirectory(*file, kSnapshotRoot, kSnapshotType));
    // Checked before the tree is cached, as a failed load would otherwise be handed to each later
    // caller.
    if (!snapshot->loaded()) {
        QV_LOG("The remote snapshot could not be loaded");
        return nullptr;
    }
    QMutexLocker lock(&m_mutex);
    m_snapshot = snapshot;
    return m_snapshot;
}

// One routine for both folders: `field` selects the cached value and `ask` the service method that
// supplies it.
QString QSyncClient::cachedFolder(std::optional<QString> QSyncClient::*field, QString (qsync_xpcProtocol::*ask)())
{
    // Must come before the cached value is read: a reconnect clears it, and checking first could
    // return the folder of an earlier run of the service.
    auto& service = connected();
    {
        QMutexLocker lock(&m_mutex);
        if (this->*field)
            return *(this->*field);
    }
    const QString folder = (service.*ask)();
    // An empty answer is not cached, so a folder the service learns later is still found.
    if (folder.isEmpty())
        return folder;
    QMutexLocker lock(&m_mutex);
    this->*field = folder;
    return folder;
}

QString QSyncClient::cacheDir()
{
    return cachedFolder(&QSyncClient::m_cachedCacheDir, &qsync_xpcProtocol::cacheDir);
}

QString QSyncClient::uploadingDir()
{
    return cachedFolder(&QSyncClient::m_cachedUploadingDir, &qsync_xpcProtocol::uploadingDir);
}

// Both kinds of status share m_syncStatus, so syncStatus() returns whichever was asked for last. A
// timeout stores nothing in its place, so an old status does not outlive a service that stopped
// answering.
std::optional<QVariantMap> QSyncClient::statusCall(bool menuBar)
{
    auto& service = connected();
    const auto status = waitForReply<QVariantMap>(
        [&](auto reply) {
            if (menuBar)
                service.getSyncStatusforMenuBar(std::move(reply));
            else
                service.getSyncStatus(std::move(reply));
        },
        m_options.callTimeout);
    QMutexLocker lock(&m_mutex);
    m_syncStatus = status;
    return status;
}

std::optional<QVariantMap> QSyncClient::getSyncStatus() { return statusCall(false); }
std::optional<QVariantMap> QSyncClient::getSyncStatusForMenuBar() { return statusCall(true); }

// Reads the last result without contacting the service; empty before the first status call.
std::optional<QVariantMap> QSyncClient::syncStatus() const
{
    QMutexLocker lock(&m_mutex);
    return m_syncStatus;
}

// ---- One-way calls ----------------------------------------------------------------------

void QSyncClient::addSyncPath(const QString& remotePath, const QString& localPath)
{
    // The table is not touched here; the new pair enters it through the path-added notification.
    connected().addSyncPath(remotePath, localPath);
}
// The entry leaves the table when the path-removed notification arrives, not with this call.
void QSyncClient::removeSyncPath(const QString& remotePath) { connected().removeSyncPath(remotePath); }
void QSyncClient::excludeSyncPath(const QString& path) { connected().excludeSyncPath(path); }
void QSyncClient::includeSyncPath(const QString& path) { connected().includeSyncPath(path); }
void QSyncClient::moveLocalFile(const QString& localPath, const QString& remoteDestination)
{
    // Nothing is returned by this or the other one-way calls, so a caller does not learn here
    // whether the operation succeeded.
    connected().moveLocalFile(localPath, remoteDestination);
}
void QSyncClient::copyLocalFile(const QString& localPath, const QString& remoteDestination)
{
    connected().copyLocalFile(localPath, remoteDestination);
}
void QSyncClient::cacheFile(const QString& remotePath, const QVariantMap& options)
{
    connected().cacheFile(remotePath, options);
}
void QSyncClient::deleteFile(const QString& remotePath, bool trash) { connected().deleteFile(remotePath, trash); }
void QSyncClient::renameFile(const QString& remotePath, const QString& newRemotePath)
{
    connected().renameFile(remotePath, newRemotePath);
}
void QSyncClient::restoreFile(const QString& remotePath) { connected().restoreFile(remotePath); }
void QSyncClient::downloadFile(const QString& remotePath, const QString& localFolder)
{
    connected().downloadFile(remotePath, localFolder);
}
void QSyncClient::syncPath(const QString& remotePath) { connected().syncPath(remotePath); }
// No count of pauses is kept on this side: each pause and resume goes out as it is called, here
// and in the per-path pair below.
void QSyncClient::pauseUploadingFSEvent() { connected().pauseUploadingFSEvent(); }
void QSyncClient::resumeUploadingFSEvent() { connected().resumeUploadingFSEvent(); }
void QSyncClient::pauseFSEventOnPath(const QString& localPath) { connected().pauseFSEventOnPath(localPath); }
void QSyncClient::resumeFSEventOnPath(const QString& localPath) { connected().resumeFSEventOnPath(localPath); }
void QSyncClient::localSnapshotChanged(const QString& localPath) { connected().localSnapshotChanged(localPath, false); }
