// The service object: start-up and its statuses, the maintenance observer,
// status and configuration calls, temporary files and close.
#include "services/restore/qrestore_xpc.h"

#include "interfaces/BackupContract.h"
#include "services/restore/QNeoRestoreConfig.h"

#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/snapshot/DirSnapshot.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QFile>
#include <QFileInfo>

using namespace qbackupstatus;

namespace {

const QString kCacheFolder = QStringLiteral("Cache");
const QString kTasksStatusKey = QStringLiteral("tasks_status");

QString serviceFolder() { return platform::paths::applicationSupport() + u'/' + backupcontract::kDataFolder; }

} // namespace

// m_cachedSnapshotFilepath must stay declared before m_snapshotDatabase: members are initialised
// in declaration order, and cachedSnapshotDatabasePath() builds its result from that field.
qrestore_xpc::qrestore_xpc(QNeoRestoreConfig& config, Dependencies dependencies)
    : m_config(config), m_dependencies(std::move(dependencies)),
      m_cachedSnapshotFilepath(serviceFolder() + u'/' + backupcontract::kRemoteSnapshotName),
      m_snapshotDatabase(cachedSnapshotDatabasePath())
{
}

qrestore_xpc::~qrestore_xpc()
{
    // The handlers capture this, so they are removed before the members go. The tokens are swapped
    // out first so that removeObserver() runs without m_mutex held.
    QList<platform::NotificationCenter::ObserverToken> observers;
    {
        QMutexLocker lock(&m_mutex);
        observers.swap(m_observers);
    }
    for (const auto token : std::as_const(observers))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    endEngine();
}

// The swap leaves m_engine null, so later engine() calls give nothing and a repeated call here
// does nothing. stopReports() runs outside m_mutex because delegate methods the engine calls, such
// as remoteSnapshotChanged(), take that mutex through engine().
void qrestore_xpc::endEngine()
{
    std::shared_ptr<QRestoreEngine> ending;
    {
        QMutexLocker lock(&m_mutex);
        ending.swap(m_engine);
    }
    // A worker may hold the engine past this service: its reports stop here.
    if (ending)
        ending->stopReports();
}

QString qrestore_xpc::cacheDirPath() { return serviceFolder() + u'/' + kCacheFolder; }

// Hands out a shared owner, so the engine outlives the caller's use of it even if endEngine()
// swaps the member out meanwhile.
std::shared_ptr<QRestoreEngine> qrestore_xpc::engine() const
{
    QMutexLocker lock(&m_mutex);
    return m_engine;
}

// Moves the status from NotReady through BootStrapping to Started. With no engine there is no
// snapshot to wait for, so Started follows directly; a cancelled wait returns before Started is
// set and leaves m_checkForTaskDone false.
void qrestore_xpc::startService()
{
    m_maintenance = false;
    m_status.setStatus(qbackupdStatusNotReady);
    m_checkForTaskDone = false;
    if (!platform::paths::ensureFolder(serviceFolder()))
        QV_LOG("The service folder %s cannot be created", qPrintable(serviceFolder()));

    std::shared_ptr<QRestoreEngine> made;
    if (m_dependencies.makeEngine)
        made = m_dependencies.makeEngine(m_config, *this);
    {
        // Published before the wait below, so that cancelStartUpWaits() can reach the engine while
        // a load is still running.
        QMutexLocker lock(&m_mutex);
        m_engine = made;
    }
    QV_LOG("Backup snapshot retrieved... Daemon ready!");
    m_status.setStatus(qbackupdStatusBootStrapping);
    m_status.replaceBackupInfo(QVariantMap{{kTasksStatusKey, QVariantList()}}, qbackupdStatusBootStrapping);
    observeNotifications();

    if (made && !waitForRemoteSnapshot(*made))
        return;
    m_checkForTaskDone = true;
    m_status.setStatus(qbackupdStatusStarted);
}

// The engine tries a few times per load; start-up goes on asking, with a pause
// between loads, until it holds a snapshot or the process ends.
bool qrestore_xpc::waitForRemoteSnapshot(QRestoreEngine& engine)
{
    for (;;) {
        {
            // Catches a cancel that came before the engine was published, when
            // cancelStartUpWaits() found none to call.
            std::lock_guard lock(m_startUpMutex);
            if (m_startUpCancelled)
                return false;
        }
        engine.loadRemoteSnapshot();
        if (std::unique_ptr<DirSnapshot> copy = engine.copyCurrentSnapshotForDestination()) {
            // The snapshot copy may be touched only on this queue. sync() finishes the move before
            // returning, so capturing the local by reference holds.
            m_snapshotQueue.sync([&] { m_remoteSnapshot = std::move(copy); });
            return true;
        }
        QV_LOG("No remote snapshot yet; trying again");
        if (!pauseStartUp(kStartUpRetryPause))
            return false;
    }
}

bool qrestore_xpc::pauseStartUp(std::chrono::milliseconds pause)
{
    // wait_for() returns the predicate's value, so the negated result is false on a cancel and
    // true after the full pause. The predicate also absorbs spurious wake-ups and makes a cancel
    // set beforehand return at once.
    std::unique_lock lock(m_startUpMutex);
    return !m_startUpCondition.wait_for(lock, pause, [this] { return m_startUpCancelled; });
}

// The flag is set before the engine is looked up: an engine published later meets the flag in
// start-up's loop, and one already there has its own waits ended directly. Setting it under
// m_startUpMutex keeps the wake-up from slipping in between the predicate check and the sleep in
// pauseStartUp().
void qrestore_xpc::cancelStartUpWaits()
{
    {
        std::lock_guard lock(m_startUpMutex);
        m_startUpCancelled = true;
    }
    m_startUpCondition.notify_all();
    if (const auto current = engine())
        current->cancelRemoteSnapshotWaits();
}

void qrestore_xpc::observeNotifications()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto handler = [this](const platform::Notification& n) { servicesReachabilityNotificationHandler(n.name); };
    QMutexLocker lock(&m_mutex);
    m_observers << center.addObserver(QVAPIMaintenanceNotification, QVariant(), handler);
    m_observers << center.addObserver(QVAPIRecoverNotification, QVariant(), handler);
}

// The engine pauses and resumes its transfers itself; the service only remembers.
void qrestore_xpc::servicesReachabilityNotificationHandler(const QString& notificationName)
{
    if (notificationName == QVAPIMaintenanceNotification)
        m_maintenance = true;
    else if (notificationName == QVAPIRecoverNotification)
        m_maintenance = false;
}

void qrestore_xpc::post(const QString& name, const QVariantMap& userInfo)
{
    if (m_dependencies.postDistributed)
        m_dependencies.postDistributed(name, userInfo);
}

// Status.
void qrestore_xpc::getBackupStatus(Reply<QVariantMap> reply) { reply(m_status.statusReply()); }
bool qrestore_xpc::localsnapshotdidfinish() { return m_status.localsnapshotdidfinish(); }
bool qrestore_xpc::preliminiaryTaskIsDone() { return true; }
void qrestore_xpc::setQbackupStatus(const QString& status) { m_status.setQbackupStatus(status); }
// A status with no stored info gives an empty map.
QVariantMap qrestore_xpc::getBackupInfo(const QString& status) { return m_status.getBackupInfo(status).value_or(QVariantMap()); }
void qrestore_xpc::replaceBackupInfo(const QVariantMap& info, const QString& status) { m_status.replaceBackupInfo(info, status); }
void qrestore_xpc::willSnapshotFileAtPath(const QString& rootPath) { m_status.willSnapshotFileAtPath(rootPath); }
void qrestore_xpc::localSnapshotFinished() { m_status.localSnapshotFinished(); }
QVariantList qrestore_xpc::getBackupSets() { return {}; }

// Configuration. The server client and the engine keep what start-up gave them.
void qrestore_xpc::setPasswd(const QString& password) { m_config.setPasswd(password); }

void qrestore_xpc::refreshConfig()
{
    m_config.clearCachedApiUrl();
    m_config.reload();
}

// Temporary files: only those this process made, never another program's.
void qrestore_xpc::registerTemporaryFile(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_temporaryFiles << path;
}

void qrestore_xpc::removeTemporaryFiles()
{
    QStringList files;
    {
        // Taking the whole list lets the files be deleted without the mutex held; a path
        // registered meanwhile goes into the emptied list and waits for the next call.
        QMutexLocker lock(&m_mutex);
        files.swap(m_temporaryFiles);
    }
    for (const QString& file : std::as_const(files)) {
        if (QFile::remove(file))
            platform::log::writePlain(QStringLiteral("Remove tmp file  %1").arg(QFileInfo(file).fileName()));
        else if (QFileInfo::exists(file))
            QV_LOG("A temporary file could not be removed: %s", qPrintable(file));
    }
}

void qrestore_xpc::cleanTmp() { removeTemporaryFiles(); }

void qrestore_xpc::close()
{
    // This comes first because exitProcess starts the end of the process.
    removeTemporaryFiles();
    if (m_dependencies.exitProcess)
        m_dependencies.exitProcess();
}
