#include "QVPreferencesBusServices.h"

#include "app/backup/QNeoBackupDClient.h"
#include "interfaces/Notifications.h"
#include "interfaces/QBackupXPCClient.h"
#include "interfaces/QSyncXPCClient.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThreadPool>

namespace {

const QString kCleanKey = QStringLiteral("clean");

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
    QThreadPool::globalInstance()->start([client, call = std::move(call)] {
        if (runs(Client::kBusName))
            call(*client);
    });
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

void QVPreferencesBusServices::updateNotificationTimer()
{
    if (m_deps.updateNotificationTimer)
        m_deps.updateNotificationTimer();
}
