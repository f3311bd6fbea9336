// The service object: the start sequence, the delayed start of the sync
// folders, the notification handlers, pause and resume, status and close.
#include "services/sync/qsync_xpc.h"

#include "interfaces/SyncContract.h"
#include "services/common/EngineInstall.h"
#include "services/common/ServiceNotifications.h"
#include "services/sync/QSyncConfig.h"
#include "services/sync/RemoteSnapshotCache.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVLocalFiles.h"
#include "core/util/SettingsValues.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QFile>
#include <QFileInfo>

using namespace qsyncstatus;

namespace {

const QString kUploadingFolderName = QStringLiteral("QuarnSpaceUploading");
const QString kCacheFolderName = QStringLiteral("QuarnSpaceCache");
const QString kDownloadedSnapshotSuffix = QStringLiteral("__");

// Folders of the service: only this user may enter them.
bool ensurePrivateFolder(const QString& path)
{
    if (!platform::paths::ensureFolder(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

qsync_xpc::qsync_xpc(QSyncConfig& config, Dependencies dependencies)
    : m_config(config), m_dependencies(std::move(dependencies)),
      m_cachedSnapshotFilepath(serviceFolder() + u'/' + synccontract::kRemoteSnapshotName),
      m_uploadingDir(serviceFolder() + u'/' + kUploadingFolderName),
      m_cacheDir(serviceFolder() + u'/' + kCacheFolderName),
      m_cache(std::make_unique<RemoteSnapshotCache>(m_cachedSnapshotFilepath)),
      m_sharing(config, m_dependencies.showShareNotification),
      m_moveIn(m_uploadingDir, moveInHooks()),
      m_conflicts(conflictDependencies()),
      m_bookkeeping(bookkeepingDependencies()),
      m_retry({[this](const std::shared_ptr<QVSyncOperation>& copy, const QVSyncOperation& failed,
                      const std::shared_ptr<platform::Operation>& gate) {
                   if (const auto current = engine())
                       current->scheduleInPlaceOf(copy, failed, gate);
               },
               [this](std::chrono::milliseconds pause, std::function<void()> block) { onMainQueueAfter(pause, std::move(block)); }}),
      m_raceRecovery(raceRecoveryDependencies())
{
    m_status.setQSyncStatus(syncStatusNotReady);
    for (const QString& folder : {serviceFolder(), m_uploadingDir, m_cacheDir}) {
        if (!ensurePrivateFolder(folder))
            QV_LOG("The service folder %s cannot be made", qPrintable(folder));
    }
}

qsync_xpc::~qsync_xpc()
{
    endEngine();
    if (platform::DispatchQueue::main().isCurrent()) {
        for (const quint64 token : std::as_const(m_distributedObservers))
            platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    }
}

void qsync_xpc::endEngine()
{
    // The engine goes first, while everything its last reports reach still
    // exists; those reports find no engine any more instead of a dying one.
    // An operation waiting for a conflict answer gets its cancel now.
    m_conflicts.cancelOpenQuestions();
    std::shared_ptr<QSyncEngine> ending;
    {
        QMutexLocker lock(&m_mutex);
        ending.swap(m_engine);
    }
    // A worker finishing a transfer may still hold the engine after this
    // drops it: its reports must not reach this service as it goes.
    if (ending)
        ending->stopReports();
    ending.reset();
}

QString qsync_xpc::serviceFolder() { return platform::paths::applicationSupport() + u'/' + synccontract::kDataFolder; }

std::shared_ptr<QSyncEngine> qsync_xpc::engine() const
{
    QMutexLocker lock(&m_mutex);
    return m_engine;
}

void qsync_xpc::post(const QString& name, const QVariantMap& userInfo)
{
    if (m_dependencies.postDistributed)
        m_dependencies.postDistributed(name, userInfo);
}

void qsync_xpc::prepareRemoteSnapshot()
{
    m_status.setQSyncStatus(syncStatusBootStrapping);
    m_debugLog = m_config.settings().debugLog;
    removeOldSnapshotFile();
    if (m_dependencies.makeEngine) {
        // A pause asked for while the service started holds from the first transfer on.
        installEngine(m_mutex, m_engine, m_startUpCancelled, m_dependencies.makeEngine(m_config, *this),
                      [this] { applyTransferHoldLocked(m_engine); });
    }
    if (const auto current = engine())
        current->loadRemoteSnapshot();
    importRemoteSnapshotToDatabase();
    installExclusions();
    QV_LOG("Remote snapshot retrieved... Daemon ready!");
    post(kStartNotification);
    observeNotifications();
    m_status.setQSyncStatus(syncStatusStarted);
    onMainQueueAfter(m_dependencies.startSyncDelay, [this] { startSync(); });
}

void qsync_xpc::onMainQueueAfter(std::chrono::milliseconds delay, std::function<void()> block)
{
    platform::DispatchQueue::main().asyncAfter(delay, [alive = std::weak_ptr<int>(m_lifetime), block = std::move(block)] {
        // The service goes on the main thread too, so it cannot go while the block runs.
        if (alive.lock())
            block();
    });
}

// The engine is cancelled outside the lock: cancelling waits for its transfers
// to end, and a transfer that ends reports here and takes the lock.
void qsync_xpc::cancelStartUpWaits()
{
    m_conflicts.cancelOpenQuestions();
    std::shared_ptr<QSyncEngine> current;
    {
        QMutexLocker lock(&m_mutex);
        m_startUpCancelled = true;
        current = m_engine;
    }
    if (current)
        current->cancelRemoteSnapshotWaits();
}

// The older plain snapshot file would be read in place of the database.
void qsync_xpc::removeOldSnapshotFile()
{
    bool migrated = false;
    m_snapshotQueue.sync([&] { migrated = m_cache->isRemoteSnapshotMigrated(); });
    if (migrated)
        return;
    QV_LOG("Need to migration remote_snap to remote_snap.db");
    if (QFileInfo::exists(m_cachedSnapshotFilepath) && QFile::remove(m_cachedSnapshotFilepath))
        QV_LOG("removed old remote_snap path: %s", qPrintable(m_cachedSnapshotFilepath));
}

void qsync_xpc::installExclusions()
{
    const auto current = engine();
    if (!current)
        return;
    for (const QString& remotePath : m_config.settings().exclusionsSyncPaths) {
        if (const auto localPath = localPathOfRemoteSyncPath(remotePath))
            current->addLocalExclusionPath(*localPath);
        current->addRemoteExclusionPath(remotePath);
    }
}

void qsync_xpc::observeNotifications()
{
    if (m_observing.exchange(true))
        return;
    // The distributed centre is used from the main thread.
    onMainQueueAfter(std::chrono::milliseconds(0), [this] {
        m_distributedObservers << servicenotifications::observeSpaceLimitAndCacheRebuild(
            [this](const QVariantMap& userInfo) { setSpaceLimitChanged(userInfo); },
            [this](const QVariantMap& userInfo) { resetSpaceCache(userInfo); });
    });
}

QStringList qsync_xpc::watchedFolders() const
{
    QStringList folders{m_uploadingDir, m_cacheDir};
    for (const QVariant& local : m_config.settings().localSyncPaths) {
        // A missing folder is offline: a watch there would see nothing of it.
        if (QFileInfo(local.toString()).isDir())
            folders << local.toString();
    }
    return folders;
}

void qsync_xpc::startSync()
{
    const QVariantMap folders = m_config.settings().localSyncPaths;
    {
        QMutexLocker lock(&m_mutex);
        m_localPathToFix << m_cacheDir;
        for (const QVariant& local : folders)
            m_localPathToFix << local.toString();
    }
    // A download this service was killed in the middle of left its file
    // behind; no download of this run has begun yet.
    for (const QVariant& local : folders)
        QVLocalFiles::removeLeftoverDownloadFiles(local.toString());
    if (const auto current = engine())
        current->setFSEventStreamOnPaths(watchedFolders());
    m_startSyncDone = true;
    // Items an earlier run left staged go up now; no event would tell of them.
    handleLocalChange(m_uploadingDir, false);
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        syncPath(it.key());
    if (folders.isEmpty())
        m_status.setQSyncStatus(syncStatusCompleted);
}

// The remote tree came late (no server answered during the start sequence):
// the first passes that had to wait for it run now.
void qsync_xpc::remoteSnapshotArrived()
{
    if (m_remoteSnapshotReady.exchange(true) || !m_startSyncDone)
        return;
    QV_LOG("The remote snapshot is here: the sync folders get their first pass");
    onMainQueueAfter(std::chrono::milliseconds(0), [this] {
        const QVariantMap folders = m_config.settings().localSyncPaths;
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
            syncPath(it.key());
    });
}

void qsync_xpc::setSpaceLimitChanged(const QVariantMap& userInfo)
{
    const QVariant limit = userInfo.value(QStringLiteral("spaceLimit"));
    const bool limited = settingsvalues::isNumber(limit) && limit.toBool();
    QMutexLocker lock(&m_mutex);
    m_spaceLimited = limited;
    applyTransferHoldLocked(m_engine);
}

// The user's pause and the space limit hold the engine back each on its own
// account: the end of the one never ends the other.
void qsync_xpc::applyTransferHoldLocked(const std::shared_ptr<QSyncEngine>& current)
{
    if (!current)
        return;
    if (m_pausedByUser || m_spaceLimited)
        current->suspend();
    else
        current->resume();
}

void qsync_xpc::resetSpaceCache(const QVariantMap& userInfo)
{
    if (userInfo.value(QStringLiteral("clean")) != QStringLiteral("space"))
        return;
    m_snapshotQueue.sync([this] {
        const QString databasePath = m_cache->databasePath();
        if (!QFileInfo::exists(databasePath))
            return;
        if (!QFile::remove(databasePath))
            QV_LOG("dbPath Remove error catch %s", qPrintable(databasePath));
        const QString downloaded = m_cachedSnapshotFilepath + kDownloadedSnapshotSuffix;
        if (QFileInfo::exists(downloaded) && !QFile::remove(downloaded))
            QV_LOG("tmpPath Remove error catch %s", qPrintable(downloaded));
        m_cacheIsCurrent = false;
    });
}

void qsync_xpc::setDebugLog(bool debugLog)
{
    m_debugLog = debugLog;
    if (const auto current = engine())
        current->setDebugLog(debugLog);
}

void qsync_xpc::pause()
{
    m_status.pause();
    {
        QMutexLocker lock(&m_mutex);
        m_pausedByUser = true;
        applyTransferHoldLocked(m_engine);
    }
    QV_LOG("Sync operations are paused");
}

void qsync_xpc::resumeSync()
{
    m_status.resume();
    {
        QMutexLocker lock(&m_mutex);
        m_pausedByUser = false;
        applyTransferHoldLocked(m_engine);
    }
    QV_LOG("Sync operations are resumed");
}

void qsync_xpc::setPasswd(const QString& password) { m_config.setPasswd(password); }

void qsync_xpc::getSyncStatus(Reply<QVariantMap> reply) { reply(m_status.syncStatusReply()); }
void qsync_xpc::getSyncStatusforMenuBar(Reply<QVariantMap> reply) { reply(m_status.menuBarReply()); }

// Until the folders had their first pass, what changed here while the
// service was stopped is not known yet: the engine having nothing left to do
// (a change list brought down meanwhile) is not "Completed".
void qsync_xpc::setQSyncStatus(const QString& status)
{
    const bool beforeFirstPasses = status == syncStatusCompleted && !m_startSyncDone;
    m_status.setQSyncStatus(beforeFirstPasses ? syncStatusStarted : status);
}
QVariantMap qsync_xpc::getSyncInfo(const QString& status) { return m_status.getSyncInfo(status); }

void qsync_xpc::replaceSyncInfo(const QVariantMap& info, const QString& status)
{
    m_status.replaceSyncInfo(info, status);
}

void qsync_xpc::willSnapshotFileAtPath(const QString& rootPath) { m_status.willSnapshotFileAtPath(rootPath); }

void qsync_xpc::close()
{
    writeHeldSnapshotRows();
    m_config.reload();
    m_config.change([](QSyncConfig::Settings& settings) { settings.closedOk = true; });
    m_config.save();
    removeTemporaryFiles();
    if (m_dependencies.exitProcess)
        m_dependencies.exitProcess();
}
