// The service object: start-up, notification handlers, pause and resume,
// status replies, configuration calls and close.
#include "services/backup/qbackup_xpc.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"
#include "services/backup/BackupPathArguments.h"
#include "services/backup/BackupPass.h"
#include "services/backup/EventSessionRecorder.h"
#include "services/backup/LocalFileAttributes.h"
#include "services/backup/MissingPathMonitor.h"
#include "services/backup/QNeoBackupDConfig.h"
#include "services/backup/RemoteSnapshotDatabase.h"
#include "services/common/EngineInstall.h"
#include "services/common/ServiceNotifications.h"

#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/bus/BusCallContext.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace qbackupstatus;

namespace {

// An unknown window name is logged this far only: it comes from another program.
constexpr qsizetype kLoggedWindowNameLength = 64;

QString serviceFolder() { return platform::paths::applicationSupport() + u'/' + backupcontract::kDataFolder; }

} // namespace

// Wires up the missing-path monitor, the backup pass and the event session recorder with functions
// that call back into this object. No engine exists yet; startService() makes it. Because the
// functions hold a bare pointer to this object, the helpers must not be used after it is gone.
qbackup_xpc::qbackup_xpc(QNeoBackupDConfig& config, Dependencies dependencies)
    : m_config(config), m_dependencies(std::move(dependencies)),
      m_cachedSnapshotFilepath(serviceFolder() + u'/' + backupcontract::kRemoteSnapshotName)
{
    // Relies on m_cachedSnapshotFilepath being set already by the initializer list, since the
    // database path is that path with a suffix.
    m_snapshotDatabase = std::make_unique<RemoteSnapshotDatabase>(cachedSnapshotDatabasePath());
    m_snapshotDatabase->setRowsPerTransaction(kSnapshotRowsPerTransaction);
    MissingPathMonitor::Dependencies monitor;
    // The monitor gets the keys of the map, while the event sessions below and start-up use its
    // values.
    monitor.backuppedPaths = [this] { return m_config.backuppedPaths().keys(); };
    monitor.exists = [](const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); };
    monitor.now = [] { return QDateTime::currentDateTimeUtc(); };
    monitor.runBackupPass = [this](const QString& path) { runBackupPass({path}); };
    monitor.notifyUser = m_dependencies.notifyUser;
    monitor.post = m_dependencies.postPathReport;
    m_monitor = std::make_unique<MissingPathMonitor>(std::move(monitor));

    BackupPass::Dependencies pass;
    // Passed as a function, not as a pointer: there is no engine yet when the constructor runs,
    // and endEngine() takes it away again.
    pass.engine = [this] { return engine(); };
    pass.config = &m_config;
    pass.status = &m_status;
    pass.backupPath = [this](const QString& path, const QString& sessionId) { backupPath(path, sessionId); };
    pass.lastBackupSetPath = m_dependencies.lastBackupSetPath;
    pass.sleep = m_dependencies.passSleep;
    pass.newSessionId = newSessionId;
    pass.isBackupSet = [this](const QString& path) { return isBackupSet(path); };
    m_pass = std::make_unique<BackupPass>(std::move(pass));

    EventSessionRecorder::Dependencies sessions;
    sessions.backupSets = [this] {
        QStringList sets;
        for (const QVariant& local : m_config.backuppedPaths())
            sets << local.toString();
        return sets;
    };
    sessions.newSessionId = newSessionId;
    sessions.now = [] { return QDateTime::currentDateTime(); };
    sessions.save = m_dependencies.saveEventSession;
    m_eventSessions = std::make_unique<EventSessionRecorder>(std::move(sessions));
}

qbackup_xpc::~qbackup_xpc()
{
    // endEngine() may have run before. A second call finds the helpers and the engine gone and
    // returns.
    endEngine();
    // The distributed centre is used from the main thread, so its observers are removed only when
    // the destructor runs there.
    if (platform::DispatchQueue::main().isCurrent()) {
        for (const quint64 token : std::as_const(m_distributedObservers))
            platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    }
    QMutexLocker lock(&m_mutex);
    for (const quint64 token : std::as_const(m_localObservers))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void qbackup_xpc::endEngine()
{
    // The helpers go first, because both can start new backup work through this object.
    m_monitor.reset();
    m_pass.reset();
    // The pointer is taken out under the lock, and from then on engine() returns null. The engine
    // is ended outside the lock, since operations that end report to this object, and a report
    // that needs m_mutex would otherwise wait for this call while this call waits for it.
    std::shared_ptr<QBackupEngine> ending;
    {
        QMutexLocker lock(&m_mutex);
        ending.swap(m_engine);
    }
    if (!ending)
        return;
    // The engine's operations end here, while the snapshot queue their last
    // reports need still runs: ending inside the engine's destructor, they
    // could wait on the report that dropped its last reference.
    // A worker may hold the engine past this service: its reports stop here.
    ending->endOperations();
    // Comes after endOperations(), so that the last reports of the operations ended there can
    // still arrive.
    ending->stopReports();
}

// Returns a shared pointer taken under the lock, so the engine stays alive while the caller uses
// it even if endEngine() runs meanwhile. It is null before start-up has installed an engine and
// after endEngine(), so callers check it.
std::shared_ptr<QBackupEngine> qbackup_xpc::engine() const
{
    QMutexLocker lock(&m_mutex);
    return m_engine;
}

QString qbackup_xpc::cachedSnapshotFilepath() const { return m_cachedSnapshotFilepath; }
QString qbackup_xpc::cachedSnapshotDatabasePath() const { return m_cachedSnapshotFilepath + backupcontract::kDatabaseSuffix; }

QString qbackup_xpc::cacheDirPath() { return serviceFolder() + QStringLiteral("/Cache"); }

// The id is the current time in seconds with six decimals: 1500 milliseconds would give
// "1.500000". Two ids made within the same millisecond are equal.
QString qbackup_xpc::newSessionId()
{
    return QString::asprintf("%f", double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

// From the first request on: a refused certificate is what start-up meets first.
void qbackup_xpc::observeServerTrust()
{
    auto& local = platform::NotificationCenter::defaultCenter();
    // The tokens are kept under the lock for the destructor, which removes the observers; their
    // functions hold a bare pointer to this object.
    QMutexLocker lock(&m_mutex);
    m_localObservers << local.addObserver(QVAPIServerUntrustedNotification, QVariant(),
                                          [this](const platform::Notification&) { m_status.setServerUntrusted(true); });
    m_localObservers << local.addObserver(QVAPIServerTrustedNotification, QVariant(),
                                          [this](const platform::Notification&) { m_status.setServerUntrusted(false); });
}

// Brings the service up in a fixed order: engine, remote snapshot, server trust, exclusions,
// observers, first pass. When waitForTrustedServer() gives false it returns early, so no pass
// starts and the maintenance and space limit notifications are not observed.
void qbackup_xpc::startService()
{
    observeServerTrust();
    m_status.setStatus(qbackupdStatusNotReady);
    m_debugLog = m_config.debugLog();
    if (!platform::paths::ensureFolder(serviceFolder()))
        QV_LOG("The service folder %s cannot be created", qPrintable(serviceFolder()));
    // Must come before the engine loads the remote snapshot further down, or the old file could
    // still be the one that is read.
    removeOldSnapshotFile();

    if (m_dependencies.makeEngine) {
        std::shared_ptr<QBackupEngine> made = m_dependencies.makeEngine(m_config, *this);
        if (made)
            made->setDebugLog(m_debugLog);
        // The cancel flag is handed over with the engine because cancelStartUpWaits() may have
        // come while the engine was being made. It found no engine to cancel then, and the flag is
        // the trace it left.
        installEngine(m_mutex, m_engine, m_startUpCancelled, made);
    }
    {
        // A hold set before the engine existed holds it from its start.
        std::lock_guard lock(m_holdsChange);
        // Checked and applied under m_holdsChange, the lock changeHold() takes. Otherwise the last
        // hold could be lifted between the check and suspend(), and the engine would stay
        // suspended with no hold left to lift.
        if (const auto current = engine(); current && m_holds.any())
            current->suspend();
    }
    if (const auto current = engine())
        current->loadRemoteSnapshot();
    if (!waitForTrustedServer())
        return;
    importRemoteSnapshotToDB();
    // The exclusions must be in the engine before tryTostart() begins the first pass, or that pass
    // could take in excluded folders.
    installExclusions();

    QStringList inclusions;
    for (const QVariant& path : m_config.backuppedPaths())
        inclusions << path.toString();
    QV_LOG("Inclusions are %s", qPrintable(inclusions.join(u", ")));
    QV_LOG("exclusions are %s", qPrintable(m_config.excludedPaths().join(u", ")));
    QV_LOG("Backup snapshot retrieved... Daemon ready!");

    m_status.setStatus(qbackupdStatusBootStrapping);
    m_status.replaceBackupInfo({{QStringLiteral("tasks_status"),
                                 QVariantMap{{QStringLiteral("other_tasks"), QStringLiteral("completed")}}}},
                               qbackupdStatusBootStrapping);
    // tryTostart() waits for this flag. Setting it before the call below lets the first pass begin
    // at once instead of after a retry.
    m_checkForDeletedDone = true;
    observeNotifications();
    tryTostart();
}

void qbackup_xpc::cancelStartUpWaits()
{
    std::shared_ptr<QBackupEngine> current;
    {
        QMutexLocker lock(&m_mutex);
        // Set under the same mutex as the wake-up, so a waiter that checks the flag under that
        // mutex cannot miss it. The flag stays set, so a wait that begins later can see it as
        // well.
        m_startUpCancelled = true;
        m_startUpCancelledChanged.wakeAll();
        current = m_engine;
    }
    // Outside the lock: the engine's cancel waits for transfers that end by
    // reporting to this object, which takes the same lock.
    if (current)
        current->cancelRemoteSnapshotWaits();
}

// The older plain snapshot file would be read in place of the database.
void qbackup_xpc::removeOldSnapshotFile()
{
    if (m_snapshotDatabase->remoteSnapshotMigrated())
        return;
    QV_LOG("Need to migration remote_snap to remote_snap.db");
    if (!QFileInfo::exists(m_cachedSnapshotFilepath))
        return;
    if (QFile::remove(m_cachedSnapshotFilepath))
        QV_LOG("removed old remote_snap");
    else
        QV_LOG("can't remove remote_snap");
}

void qbackup_xpc::installExclusions()
{
    const std::shared_ptr<QBackupEngine> current = engine();
    if (!current)
        return;
    // Each path is excluded on the local and the remote side, so that neither view takes it in.
    for (const QString& path : m_config.excludedPaths()) {
        current->addLocalExclusionPath(path);
        current->addRemoteExclusionPath(path);
    }
}

void qbackup_xpc::tryTostart()
{
    // Asks again after kRetryInterval instead of blocking the calling thread.
    if (!m_checkForDeletedDone) {
        platform::DispatchQueue::main().asyncAfter(kRetryInterval, [this] { tryTostart(); });
        return;
    }
    m_checkForTaskDone = true;
    m_passesStarted = true;
    const QVariantMap paths = m_config.backuppedPaths();
    if (!paths.isEmpty()) {
        QStringList backupping;
        for (const QVariant& path : paths)
            backupping << path.toString();
        // The status has to leave "boot strapping" before the pass runs, because backupPath()
        // turns requests away while that status is shown.
        m_status.setStatus(qbackupdStatusStarted);
        m_status.replaceBackupInfo({{QStringLiteral("backupping_paths"), backupping}}, qbackupdStatusStarted);
        showHeldStatus();
        watchBackupSets();
        runBackupPass(backupping);
    } else {
        m_status.setStatus(qbackupdStatusIdle);
        showHeldStatus();
    }
    // Started even with no sets configured: the monitor asks for the paths through a function and
    // is not given a list fixed at this point.
    startMissingPathMonitor();
}

void qbackup_xpc::startMissingPathMonitor() { m_monitor->start(); }

// Needs m_pass, which exists from the constructor until endEngine().
void qbackup_xpc::runBackupPass(const QStringList& paths) { m_pass->runBackupPass(paths); }

void qbackup_xpc::observeNotifications()
{
    // exchange() returns the old value, so of several callers just the first registers. A second
    // registration would run each handler twice for one notification.
    if (m_observing.exchange(true))
        return;
    // The distributed centre is used from the main thread; the service object
    // lives until the process ends, so the deferred registration finds it.
    const auto observeDistributed = [this] {
        m_distributedObservers << servicenotifications::observeSpaceLimitAndCacheRebuild(
            [this](const QVariantMap& userInfo) { setSpaceLimitChanged(userInfo); },
            [this](const QVariantMap& userInfo) { resetBackupCache(userInfo); });
    };
    if (platform::DispatchQueue::main().isCurrent())
        observeDistributed();
    else
        platform::DispatchQueue::main().async(observeDistributed);
    auto& local = platform::NotificationCenter::defaultCenter();
    const auto reachability = [this](const platform::Notification& n) {
        servicesReachabilityNotificationHandler(n.name);
    };
    QMutexLocker lock(&m_mutex);
    m_localObservers << local.addObserver(QVAPIMaintenanceNotification, QVariant(), reachability);
    m_localObservers << local.addObserver(QVAPIRecoverNotification, QVariant(), reachability);
    m_localObservers << local.addObserver(QVAPIGatewayTimeOutNotification, QVariant(),
                                          [this](const platform::Notification&) { restartQBackupD(); });
}

void qbackup_xpc::servicesReachabilityNotificationHandler(const QString& notificationName)
{
    // A hold is on or off, not counted: after two maintenance notifications, one recovery lifts
    // it.
    if (notificationName == QVAPIMaintenanceNotification || notificationName == QVAPIGatewayTimeOutNotification)
        changeHold(BackupHolds::Hold::Maintenance, true, "@qbackup-xpc: Cloud Backup Engine operations are held during maintenance");
    else if (notificationName == QVAPIRecoverNotification)
        changeHold(BackupHolds::Hold::Maintenance, false, "@qbackup-xpc: Cloud Backup Engine maintenance hold lifted");
}

void qbackup_xpc::setSpaceLimitChanged(const QVariantMap& userInfo)
{
    const QVariant limit = userInfo.value(QStringLiteral("spaceLimit"));
    // The number 1 sets the hold. The number 0, a missing value or a value that is not a number
    // lifts it.
    const bool reached = settingsvalues::isNumber(limit) && limit.toBool();
    changeHold(BackupHolds::Hold::SpaceLimit, reached,
               reached ? "@qbackup-xpc: Cloud Backup Engine operations are held: the space limit is reached"
                       : "@qbackup-xpc: Cloud Backup Engine space limit hold lifted");
}

void qbackup_xpc::resetBackupCache(const QVariantMap& userInfo)
{
    // The notification also reaches this service when a different cache is meant; any value but
    // "cloud" leaves the database alone.
    if (userInfo.value(QStringLiteral("clean")) != QStringLiteral("cloud"))
        return;
    const QString databasePath = cachedSnapshotDatabasePath();
    if (!QFileInfo::exists(databasePath))
        return;
    if (!QFile::remove(databasePath)) {
        QV_LOG("dbPath Remove error catch");
        return;
    }
    // The companion file has the database's path with "__" added. It goes after the database, so
    // when the database cannot be removed both stay.
    const QString companion = databasePath + QStringLiteral("__");
    if (QFileInfo::exists(companion) && !QFile::remove(companion))
        QV_LOG("tmpPath Remove error catch");
}

void qbackup_xpc::restartQBackupD()
{
    platform::log::writePlain(QStringLiteral("Restarting qbackup-xpc --------------------------->"));
    // This ends the process and does not start a new one: the session bus starts the program again
    // when a client next calls.
    close();
}

// Pause and resume. Each source lifts only its own hold (see BackupHolds); the
// engine runs once none is left. A pause while paused keeps the first saved
// status, so the last lifted hold restores what was shown before the first.
// The engine is told every time: it also holds back on its own while offline
// or in maintenance, and a hold set then must outlast them.
void qbackup_xpc::changeHold(BackupHolds::Hold hold, bool held, const char* logLine)
{
    // Keeps the change of the hold, the shown status and the call to the engine together. With two
    // threads interleaving here, the engine could run while the status says paused, or the other
    // way round.
    std::lock_guard lock(m_holdsChange);
    const bool changed = m_holds.set(hold, held);
    // May be null during start-up. The hold is then just recorded, and startService() suspends the
    // engine once it is installed.
    const std::shared_ptr<QBackupEngine> current = engine();
    // This call both shows the paused status and tells whether a hold is left. With the user's and
    // the maintenance hold set, lifting the user's still gives true and the engine stays
    // suspended; lifting the other gives false and it resumes.
    if (showHeldStatusLocked()) {
        if (current)
            current->suspend();
    } else {
        m_status.resume();
        if (current)
            current->resume();
    }
    // A repeated request changes no hold and is not logged, though the engine was told again
    // above.
    if (changed && logLine)
        QV_LOG("%s", logLine);
}

// The caller holds m_holdsChange. With no hold left it writes nothing and returns false, which
// leaves the way back to the normal status to changeHold().
bool qbackup_xpc::showHeldStatusLocked()
{
    const std::optional<QString> paused = m_holds.pausedStatus();
    if (!paused)
        return false;
    m_status.pause(*paused);
    // The names of the holds go with the status, so a client can show what is holding the backup.
    m_status.replaceBackupInfo({{kHoldsKey, m_holds.names()}}, *paused);
    return true;
}

// Start-up writes its statuses whether paused or not: a hold set before it
// ended shows again over them.
void qbackup_xpc::showHeldStatus()
{
    std::lock_guard lock(m_holdsChange);
    showHeldStatusLocked();
}

void qbackup_xpc::pause()
{
    changeHold(BackupHolds::Hold::User, true, "@qbackup-xpc: Cloud Backup Engine operations are paused");
}

void qbackup_xpc::pauseByScheduler()
{
    changeHold(BackupHolds::Hold::Scheduler, true,
               "@qbackup-xpc: Cloud Backup Engine operations are paused by Scheduler");
}

void qbackup_xpc::resumeBackup()
{
    changeHold(BackupHolds::Hold::User, false, "@qbackup-xpc: Cloud Backup Engine operations are resumed");
}

void qbackup_xpc::resumeByScheduler()
{
    changeHold(BackupHolds::Hold::Scheduler, false,
               "@qbackup-xpc: Cloud Backup Engine operations are resumed by Scheduler");
}

void qbackup_xpc::holdForWindow(const QString& window) { changeWindowHold(window, true); }

void qbackup_xpc::releaseWindowHold(const QString& window) { changeWindowHold(window, false); }

void qbackup_xpc::changeWindowHold(const QString& window, bool held)
{
    const std::optional<BackupHolds::Hold> hold = BackupHolds::windowHold(window);
    if (!hold) {
        QV_LOG("@qbackup-xpc: no window is called \"%s\": nothing is held or released",
               qPrintable(window.left(kLoggedWindowNameLength)));
        return;
    }
    // Kept in a named variable because changeHold() takes a plain character pointer, which must
    // stay valid for the whole call.
    const QByteArray logLine = (held ? QStringLiteral("@qbackup-xpc: Cloud Backup Engine operations are held while the %1 window is open")
                                     : QStringLiteral("@qbackup-xpc: Cloud Backup Engine hold of the %1 window lifted"))
                                   .arg(window)
                                   .toUtf8();
    changeHold(*hold, held, logLine.constData());
    // The hold is set before its holder is watched. If the program has left the bus already,
    // WindowHolders notices that and releases a hold that is really there; the other way round,
    // the release could come first and the hold would stay. The sender is read here, while the bus
    // call is still running, because the watch itself begins later on the main thread.
    if (held)
        m_windowHolders.held(window, platform::BusCallContext::runningCallSender());
    else
        m_windowHolders.released(window);
}

bool qbackup_xpc::isPaused()
{
    // Asks the engine, not the recorded holds. Without an engine the answer is false, even when a
    // hold is waiting for start-up.
    const auto current = engine();
    return current && current->isSuspended();
}

void qbackup_xpc::backupPath(const QString& path, const QString& backupSessionId)
{
    // The path must pass the check against the configured sets; otherwise nothing is scheduled.
    if (!backuppatharguments::acceptPathInSets("backupPath", path, m_config.backuppedPaths()))
        return;
    // While one of these statuses is shown, a request is dropped and not kept for later. A path
    // asked for during a pause, for example, needs a new request after it.
    static const QStringList kBlocking{qbackupdStatusBootStrapping, qbackupdStatusNotReady, qbackupdStatusPause,
                                       qbackupdStatusRetrivingRemoteSnapshot, qbackupdStatusLoadingRemoteSnapshot,
                                       qbackupdStatusServerUnreachable};
    const auto current = engine();
    if (!current || kBlocking.contains(m_status.status()))
        return;
    const auto operation = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
    operation->setPath(path);
    operation->setBackup_session_identifier(backupSessionId);
    operation->setAdditionalPath(path);
    // The limits and special paths are read from the configuration now, so a later change applies
    // to operations scheduled after it, not to this one.
    operation->setMax_concurrent(m_config.maxParallelUpload());
    operation->setOverride_concurrent(m_config.override_upload());
    operation->setOverride_parallel(m_config.maxParallelUpload_override());
    operation->setSpecPaths(m_config.specPaths());
    current->scheduleSync(operation);
}

// Status.
void qbackup_xpc::getBackupStatus(Reply<QVariantMap> reply) { reply(m_status.statusReply()); }
void qbackup_xpc::getBackupStatusforMenuBar(Reply<QVariantMap> reply) { reply(m_status.menuBarReply()); }
bool qbackup_xpc::localsnapshotdidfinish() { return m_status.localsnapshotdidfinish(); }
QVariantList qbackup_xpc::startFixVersionZeroProcedure() { return {}; }
void qbackup_xpc::endFixVersionZeroProcedure() {}
void qbackup_xpc::unlockForTaskWaiting() { m_checkForTaskDone = true; }
void qbackup_xpc::lockForTaskWaiting() {}

void qbackup_xpc::preferredChunkSize(Reply<quint64> reply)
{
    const auto current = engine();
    // The reply is given in both cases, so the caller does not wait in vain; 0 means there is no
    // engine.
    reply(current ? current->preferredChunkSize() : 0);
}

// Configuration.
void qbackup_xpc::setPasswd(const QString& password) { m_config.setPasswd(password); }

void qbackup_xpc::setDebugLog(bool debugLog)
{
    // Changes this run alone: the configuration is not touched, and startService() reads the flag
    // from there again at the next start.
    m_debugLog = debugLog;
    if (const auto current = engine())
        current->setDebugLog(debugLog);
}

bool qbackup_xpc::preliminiaryTaskIsDone() { return true; }

void qbackup_xpc::refreshConfig()
{
    m_config.clearCachedApiUrl();
    m_config.reloadSettings();
}

// The service keeps no version lists.
QVariantList qbackup_xpc::versionsForFileAtPath(const QString&, const QDateTime&) { return {}; }
QVariantMap qbackup_xpc::allVersionsBeforeDate(const QDateTime&) { return {}; }
qint64 qbackup_xpc::countVersionsForFileAtPath(const QString&, const QDateTime&) { return 0; }
QVariantMap qbackup_xpc::lastVersionForFileAtPath(const QString&) { return {}; }

QVariantMap qbackup_xpc::attributeOfUploadingFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    // The item can vanish between the check above and this read, so an empty map is returned here
    // too.
    std::optional<QVariantMap> attributes = localAttributesOfItemAtPath(path);
    if (!attributes)
        return {};
    // For a folder the size is replaced by the number of its direct entries: two files, one hidden
    // file and one subfolder give 4. An unreadable folder gives an empty map, because a count of 0
    // would make it look empty.
    if (attributes->value(NSFileType) == NSFileTypeDirectory) {
        const QDir folder(path);
        if (!folder.isReadable())
            return {};
        // Hidden and system entries count as well. Without NoDotAndDotDot the result would also
        // include "." and "..".
        const auto filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        attributes->insert(NSFileSize, quint64(folder.entryList(filters).size()));
    }
    return *attributes;
}

void qbackup_xpc::registerTemporaryFile(const QString& path)
{
    // The list can be filled from several threads. Its files stay on disk until close() has them
    // removed.
    QMutexLocker lock(&m_mutex);
    m_temporaryFiles << path;
}

void qbackup_xpc::removeTemporaryFiles()
{
    QStringList files;
    {
        QMutexLocker lock(&m_mutex);
        // The list is swapped out under the lock and the files are deleted outside it, so slow
        // disk work does not hold up others. A file registered meanwhile lands in the new list and
        // waits for the next call.
        files.swap(m_temporaryFiles);
    }
    for (const QString& file : std::as_const(files)) {
        // A file that is already gone is no error; just one that is still there gets logged.
        if (!QFile::remove(file) && QFileInfo::exists(file))
            QV_LOG("A temporary file could not be removed: %s", qPrintable(file));
    }
}

// The order matters: the snapshot rows are written out first, and sync() waits for that, so the
// mark of a clean close is not saved while held rows are still missing from the database.
void qbackup_xpc::close()
{
    // The cache is trusted at the next start only after a clean close: the
    // held rows go now, and rows of transfers still ending go at once.
    m_snapshotQueue.sync([this] { m_snapshotDatabase->setRowsPerTransaction(1); });
    // Reloaded before the mark is set, so that the save does not put older values back over
    // settings changed on disk since they were read. A reload after setClosedOk() could drop the
    // mark.
    m_config.reloadSettings();
    m_config.setClosedOk(true);
    m_config.saveSettings();
    removeTemporaryFiles();
    // Comes last, when everything is saved. The function may be unset; close() then saves and
    // tidies up but leaves the process running.
    if (m_dependencies.exitProcess)
        m_dependencies.exitProcess();
}
