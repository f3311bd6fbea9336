/*
 * Carries out the window's requests without holding up the thread that makes them on a service.
 * Calls to the backup and sync services go through whenRunning(), which checks and calls from a
 * pool thread. Cache sizes are also measured there and sent back to the main thread by
 * answerOnMainThread(). The remaining requests run on the caller's thread, through callbacks and
 * objects in m_deps that may be unset, in which case the request does nothing.
 */
#include "QVPreferencesBusServices.h"

#include "app/backup/QNeoBackupDClient.h"
#include "app/space/QSNeoSpaceSharedConfig.h"
#include "interfaces/Notifications.h"
#include "interfaces/QBackupXPCClient.h"
#include "interfaces/QSyncXPCClient.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"
#include "platform/paths/Paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QCoreApplication>
#include <QThreadPool>

namespace {

const QString kCleanKey = QStringLiteral("clean");

// Asks the bus daemon and waits for its reply, so it is called from a worker. A missing bus
// connection or a failed query counts as not running.
bool runs(const char* busName)
{
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(busName)).value();
}

// Runs `call` with the client on a worker thread when its service runs.
template <typename Client>
void whenRunning(const std::shared_ptr<Client>& client, std::function<void(Client&)> call)
{
    if (!client)
        return;
    // The task holds its own shared pointer, so the client outlives the call even if this object
    // goes first. Tasks from separate calls may overlap or finish in either order.
    QThreadPool::globalInstance()->start([client, call = std::move(call)] {
        if (runs(Client::kBusName))
            call(*client);
    });
}

// Hands the cache's size to `done` on the main thread.
void answerOnMainThread(QSNeoSpaceSharedConfig* config, const std::function<void(quint64)>& done)
{
    const quint64 bytes = config->currentCacheSize();
    // Queued on the application object, so `done` runs in the main event loop and may touch
    // widgets; only the number crosses threads.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [done, bytes] { done(bytes); }, Qt::QueuedConnection);
}

// Only folders of this user's own data or cache folders are ever emptied,
// whatever the sync service names as its cache.
bool ownFolder(const QString& folder)
{
    // An empty path is refused before the containment tests; after that, either root is enough.
    return !folder.isEmpty() && (platform::paths::isAtOrBelow(folder, platform::paths::applicationSupport())
                                 || platform::paths::isAtOrBelow(folder, platform::paths::caches()));
}

} // namespace

QVPreferencesBusServices::QVPreferencesBusServices(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

void QVPreferencesBusServices::setDebugLog(bool on)
{
    whenRunning<QBackupXPCClient>(m_deps.backup, [on](QBackupXPCClient& client) { client.setDebugLog(on); });
    whenRunning<QSyncXPCClient>(m_deps.sync, [on](QSyncXPCClient& client) { client.setDebugLog(on); });
}

void QVPreferencesBusServices::restartBackup()
{
    whenRunning<QBackupXPCClient>(m_deps.backup, [](QBackupXPCClient& client) { client.close(); });
    // The session is dropped right here, without waiting for the close queued above.
    if (m_deps.backupControl)
        m_deps.backupControl->invalidateSession();
    QV_LOG("Restarting qbackup-xpc --------------------------->");
}

void QVPreferencesBusServices::restartSync()
{
    whenRunning<QSyncXPCClient>(m_deps.sync, [](QSyncXPCClient& client) { client.close(); });
    QV_LOG("Restarting qsync-xpc --------------------------->");
}

void QVPreferencesBusServices::registerBackupInfo()
{
    if (m_deps.registerBackupInfo)
        m_deps.registerBackupInfo();
}

void QVPreferencesBusServices::rebuildCache(const QString& which)
{
    // The constant serves as both name and object of the notice; `which` travels in its user info
    // under "clean". A failure is only logged, as the caller gets no result.
    const platform::Error error = platform::DistributedNotificationCenter::defaultCenter().postNotification(
        sharednotifications::kRebuildCache, sharednotifications::kRebuildCache, {{kCleanKey, which}});
    if (error)
        QV_LOG("Could not post %s: %s", qPrintable(sharednotifications::kRebuildCache), qPrintable(error.description()));
}

void QVPreferencesBusServices::resumeBackup()
{
    QV_LOG("QBackupDClient is calling resume");
    whenRunning<QBackupXPCClient>(m_deps.backup, [](QBackupXPCClient& client) { client.resumeByScheduler(); });
}

void QVPreferencesBusServices::setSpaceCacheLimit(qint64 megabytes)
{
    if (QSNeoSpaceSharedConfig* config = m_deps.spaceConfig ? m_deps.spaceConfig() : nullptr)
        config->changeAndSave([megabytes](QSNeoSpaceSharedConfig::ViewSettings& view) { view.maxCacheSize = megabytes; });
}

void QVPreferencesBusServices::spaceCacheSize(std::function<void(quint64)> done)
{
    // The settings object is fetched on the calling thread and passed on as a plain pointer, so it
    // must outlive the task. Without one, `done` is never called.
    QSNeoSpaceSharedConfig* config = m_deps.spaceConfig ? m_deps.spaceConfig() : nullptr;
    if (config)
        QThreadPool::globalInstance()->start([config, done] { answerOnMainThread(config, done); });
}

void QVPreferencesBusServices::cleanSpaceCache(std::function<void(quint64)> done)
{
    QSNeoSpaceSharedConfig* config = m_deps.spaceConfig ? m_deps.spaceConfig() : nullptr;
    if (!config)
        return;
    QThreadPool::globalInstance()->start([config, done] {
        const QString cache = config->cacheDir();
        // Both the cache folder and the thumbnails folder must pass, since one clean covers the
        // pair.
        if (ownFolder(cache) && ownFolder(config->thumbnailsBasePath()))
            config->cleanCache();
        else
            QV_LOG("The file-space cache is not cleaned: its folder is not one of this user's data folders");
        // Measured in the same task, after the cleaning, so the answer is the size left over. A
        // refused clean still answers, with the size as it stands.
        answerOnMainThread(config, done);
    });
}

void QVPreferencesBusServices::updateNotificationTimer()
{
    if (m_deps.updateNotificationTimer)
        m_deps.updateNotificationTimer();
}
