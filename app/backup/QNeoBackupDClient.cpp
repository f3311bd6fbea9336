/*
 * Passes the app's questions and commands to the backup service. Questions go through
 * callWithLimit(), which hands back the reply or, after the time limit, nullopt; commands go
 * through sendOneWay(), which expects no answer. Both kinds first start connect(), which loads the
 * synced paths, but neither waits for it to finish. The last status, the synced paths and the
 * connection flags are shared and guarded by m_lock, and two notifications keep the path map
 * current between loads.
 */
#include "app/backup/QNeoBackupDClient.h"

#include "app/backup/BackupStatusViewState.h"
#include "interfaces/QBackupXPCClient.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

QNeoBackupDClient::QNeoBackupDClient(std::shared_ptr<QBackupXPCClient> service, QObject* parent)
    : QObject(parent), m_service(std::move(service))
{
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    // The handlers capture this, so their tokens are kept for the destructor to remove; a
    // notification arriving later would otherwise reach a destroyed client.
    m_observers.push_back(center.addObserver(kQBackupRUverPathAdded, QString(),
        [this](const platform::Notification& n) { onSyncPathAdded(n.userInfo.value(QStringLiteral("path")).toString()); }));
    m_observers.push_back(center.addObserver(kQBackupRUverPathRemoved, QString(),
        [this](const platform::Notification& n) { onSyncPathRemoved(n.userInfo.value(QStringLiteral("path")).toString()); }));
}

QNeoBackupDClient::~QNeoBackupDClient()
{
    for (auto token : m_observers)
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
}

template <typename T>
void QNeoBackupDClient::callWithLimit(std::function<void(std::function<void(const T&)>)> call,
                                      std::function<void(const std::optional<T>&)> done)
{
    // The first of the answer and the time limit decides; the other is dropped.
    auto decided = std::make_shared<std::atomic_bool>(false);
    // Becomes null when the client is destroyed, so a late reply is dropped instead of calling
    // done on a dead object.
    QPointer<QNeoBackupDClient> self(this);
    auto finish = [decided, self, done](const std::optional<T>& value) {
        // exchange() sets the flag and returns its old value in one step, so even if the reply and
        // the timer run on different threads, just one of them sees false and goes on.
        if (decided->exchange(true))
            return;
        // Queued to the application object's thread, so done runs from the event loop and not
        // inside the call that asked, even when the reply comes at once.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, done, value] { if (self) done(value); }, Qt::QueuedConnection);
    };
    QTimer::singleShot(kCallTimeoutMs, this, [finish] { finish(std::nullopt); });
    call([finish](const T& value) { finish(value); });
}

void QNeoBackupDClient::connect()
{
    {
        QMutexLocker locker(&m_lock);
        // m_connecting covers the time until the reply, so several calls in a row send a single
        // request.
        if (m_connected || m_connecting)
            return;
        m_connecting = true;
    }
    callWithLimit<QVariantMap>([service = m_service](auto reply) { service->allPathsInSync(std::move(reply)); },
                               [this](const std::optional<QVariantMap>& paths) {
                                   QMutexLocker locker(&m_lock);
                                   m_connecting = false;
                                   // No reply in time: m_connecting is already cleared and
                                   // m_connected is still false, so the next call tries again.
                                   if (!paths)
                                       return;
                                   m_cachedSyncPaths = *paths;
                                   m_connected = true;
                               });
}

bool QNeoBackupDClient::isConnected() const
{
    QMutexLocker locker(&m_lock);
    return m_connected;
}

void QNeoBackupDClient::close()
{
    if (!isConnected())
        return;
    // The lambda holds its own share of the service, which therefore outlives this client if need
    // be. The session is marked closed below without waiting for the pool.
    QThreadPool::globalInstance()->start([service = m_service] { service->close(); });
    invalidateSession();
}

void QNeoBackupDClient::invalidateSession()
{
    QMutexLocker locker(&m_lock);
    m_connected = false;
}

void QNeoBackupDClient::sendOneWay(const QByteArray& logLine, std::function<void(QBackupXPCClient&)> call)
{
    connect();
    // The text is passed as an argument, not as the format, because it can contain a window name
    // with a percent sign in it.
    QV_LOG("%s", logLine.constData());
    // Captures the service and not this, so a command already handed over does not depend on the
    // client still existing.
    m_oneWayCalls.async([service = m_service, call = std::move(call)] { call(*service); });
}

void QNeoBackupDClient::pause()
{
    sendOneWay("QBackupDClient is calling pause", [](QBackupXPCClient& service) { service.pause(); });
}

void QNeoBackupDClient::resume()
{
    sendOneWay("QBackupDClient is calling resume", [](QBackupXPCClient& service) { service.resumeBackup(); });
}

void QNeoBackupDClient::pauseByScheduler()
{
    sendOneWay("QBackupDClient is calling pause by scheduler",
               [](QBackupXPCClient& service) { service.pauseByScheduler(); });
}

void QNeoBackupDClient::resumeByScheduler()
{
    sendOneWay("QBackupDClient is calling resume by scheduler",
               [](QBackupXPCClient& service) { service.resumeByScheduler(); });
}

void QNeoBackupDClient::holdForWindow(const QString& window, bool held)
{
    // Both values are filled in by one arg() call, so a "%1" inside the window name is left alone.
    // For held and "night" the line reads "QBackupDClient is calling hold for the night window".
    const QByteArray logLine = QStringLiteral("QBackupDClient is calling %1 for the %2 window")
                                   .arg(held ? QStringLiteral("hold") : QStringLiteral("release"), window)
                                   .toUtf8();
    sendOneWay(logLine, [window, held](QBackupXPCClient& service) {
        if (held)
            service.holdForWindow(window);
        else
            service.releaseWindowHold(window);
    });
}

void QNeoBackupDClient::statusCall(bool menuBar, StatusHandler done)
{
    connect();
    callWithLimit<QVariantMap>(
        [service = m_service, menuBar](auto reply) {
            if (menuBar)
                service->getBackupStatusforMenuBar(std::move(reply));
            else
                service->getBackupStatus(std::move(reply));
        },
        [this, done](const std::optional<QVariantMap>& status) {
            {
                QMutexLocker locker(&m_lock);
                // Both status variants write here, and a timeout stores nullopt, so backupStatus()
                // does not go on reporting an older answer.
                m_backupStatus = status;
            }
            // Called after the lock is released, because the handler may call backupStatus(),
            // which takes the same lock.
            done(status);
        });
}

void QNeoBackupDClient::getBackupStatus(StatusHandler done)
{
    statusCall(false, std::move(done));
}

void QNeoBackupDClient::getBackupStatusforMenuBar(StatusHandler done)
{
    statusCall(true, std::move(done));
}

void QNeoBackupDClient::isPaused(PausedHandler done)
{
    // Asks the service anew, which also replaces the stored status. The handler gets nullopt when
    // the state is not known.
    getBackupStatus([done](const std::optional<QVariantMap>& status) { done(pausedFromStatus(status)); });
}

void QNeoBackupDClient::preferredChunkSize(std::function<void(quint64)> done)
{
    connect();
    // Without a reply in time the caller gets 0, so 0 has to be handled as "no size known".
    callWithLimit<quint64>([service = m_service](auto reply) { service->preferredChunkSize(std::move(reply)); },
                           [done](const std::optional<quint64>& size) { done(size.value_or(0)); });
}

std::optional<QVariantMap> QNeoBackupDClient::backupStatus() const
{
    QMutexLocker locker(&m_lock);
    return m_backupStatus;
}

QVariantMap QNeoBackupDClient::cachedSyncPaths() const
{
    QMutexLocker locker(&m_lock);
    return m_cachedSyncPaths;
}

void QNeoBackupDClient::onSyncPathAdded(const QString& path)
{
    // A notification without a "path" entry yields an empty string, which must not become a key.
    if (path.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    // The path is both key and value, so announcing the same path twice leaves one entry.
    m_cachedSyncPaths.insert(path, path);
}

void QNeoBackupDClient::onSyncPathRemoved(const QString& path)
{
    QMutexLocker locker(&m_lock);
    m_cachedSyncPaths.remove(path);
}

std::optional<bool> QNeoBackupDClient::pausedFromStatus(const std::optional<QVariantMap>& status)
{
    if (!status)
        return std::nullopt;
    // A dictionary without this key says nothing about pausing, so the answer is nullopt rather
    // than false.
    const QVariant key = status->value(QStringLiteral("status"));
    if (!key.isValid())
        return std::nullopt;
    // Only an exact match with kPause gives true; other status texts give false.
    return key.toString() == backupstatus::kPause;
}
