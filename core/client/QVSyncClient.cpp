/*
 * Builds the sync engine, takes it down again, and answers the questions its operations and its
 * service ask. The constructor creates the request manager, the remote-snapshot keeper, the queues
 * and the transfer gate, and only then lets notifications and volume changes in. Teardown starts
 * by setting m_stopping under m_stopMutex, the flag that dispatch reads before it touches a queue;
 * then the callback sources end, then the operations, and last the snapshot queues those
 * operations may still need. Status calls go through m_delegate to the service, while modification
 * times and exclusion lists go to the parts that hold them.
 */
#include "core/client/QVSyncClient.h"

#include "core/net/QVNetworkJSONRequestManager.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/server/QSSRemoteServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/util/StringAdditions.h"
#include "platform/fsevents/FileSystemEventStream.h"
#include "platform/fsevents/OwnWriteMarks.h"
#include "platform/log/Log.h"
#include "platform/volumes/VolumeMonitor.h"

#include <QDateTime>
#include <QFileInfo>

#include <optional>

namespace {

const QString kEventsQueueLabel = QStringLiteral("com.veltranic.syncclient-fsevents");
const QString kPollQueueLabel = QStringLiteral("com.veltranic.syncclient-updates");
const QString kNoticesQueueLabel = QStringLiteral("com.veltranic.syncclient-notices");
// How long the destructor waits for running operations to see their cancel.
constexpr std::chrono::seconds kShutdownWait{30};

// QUrl reports a missing port as -1, which becomes nullopt here: a URL ending in ":8443" gives
// 8443, one without a port gives nothing, so the request manager can tell "not given" from a real
// number.
std::optional<int> portOf(const QUrl& url)
{
    return url.port() < 0 ? std::nullopt : std::optional<int>(url.port());
}

} // namespace

QVSyncClient::QVSyncClient(std::shared_ptr<QSSServer> server, const QString& dbFilePath, bool backupMode,
                           bool sslMode)
    : m_backupMode(backupMode),
      m_server(std::move(server)),
      m_ownWrites(std::make_shared<platform::OwnWriteMarks>()),
      m_mtimes(dbFilePath)
{
    // A server that is not a QSSRemoteServer has no API URL; the request manager is then built
    // with an empty host and no port.
    const auto remote = std::dynamic_pointer_cast<QSSRemoteServer>(m_server);
    const QUrl apiURL = remote ? remote->APIURL() : QUrl();
    m_requestManager = std::make_unique<QVNetworkJSONRequestManager>(apiURL.host(), portOf(apiURL));
    m_requestManager->setUseSSL(sslMode);
    m_requestManager->setRequestTimeout(kRequestTimeout);

    // Host is a private base, so the conversion is allowed only inside this class; make_unique
    // could not do it from a plain *this.
    QVRemoteSnapshotKeeper::Host& host = *this;
    // The keeper holds references to the request manager and to this client, so the manager is
    // created before it and both must outlive its last check. The final argument is the sender it
    // matches notices by.
    m_remoteSnapshots = std::make_unique<QVRemoteSnapshotKeeper>(m_server, *m_requestManager, m_backupMode, host, this);
    m_localQueue = std::make_unique<platform::DispatchQueue>(kLocalSnapshotQueueLabel);
    m_eventsQueue = std::make_unique<platform::DispatchQueue>(kEventsQueueLabel);
    m_pollQueue = std::make_unique<platform::DispatchQueue>(kPollQueueLabel);
    m_noticesQueue = std::make_unique<platform::DispatchQueue>(kNoticesQueueLabel);

    m_operationQueue = std::make_unique<QVSyncOperationQueue>();
    m_forwardSyncQueue = std::make_unique<LIFOOperationQueue>(kWorkQueueConcurrency);
    m_uploadCheckQueue = std::make_unique<LIFOOperationQueue>(kWorkQueueConcurrency);
    m_backwardSyncQueue = std::make_unique<LIFOOperationQueue>(kWorkQueueConcurrency);
    m_deleteSyncQueue = std::make_unique<LIFOOperationQueue>(kWorkQueueConcurrency);
    // Only the upload and download queues are handed to the gate; upload checks and deletes are
    // not. The flag is true in sync mode, where downloads are held back along with uploads.
    m_transferGate = std::make_unique<QVTransferGate>(*m_forwardSyncQueue, *m_backwardSyncQueue, !m_backupMode);

    // These two come last: from here on callbacks may arrive on other threads, and they use the
    // queues, the gate and the keeper built above.
    observeConnectivity();
    startVolumeMonitor();
}

QVSyncClient::QVSyncClient(std::shared_ptr<QSSServer> server, const QString& dbFilePath)
    : QVSyncClient(std::move(server), dbFilePath, false, true)
{
}

QVSyncClient::~QVSyncClient()
{
    shutDown();
}

// Stops every source of callbacks before the fields they use go away: no
// notification, event, volume change, poll or check runs after this.
void QVSyncClient::shutDown()
{
    {
        // Set under the lock so that a dispatch already past its check finishes queuing first, and
        // a pause about to wait on the condition cannot miss the wake-up.
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopCondition.notify_all();
    // The poll queue below waits for a running check, which may be waiting for a server job.
    stopServerJobWaits();
    for (const auto token : m_observers)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    m_observers.clear();
    if (m_volumeMonitor)
        m_volumeMonitor->stop();
    // Only the swap happens under m_streamsMutex, which is a leaf lock; the streams themselves are
    // destroyed after it is released.
    std::map<QString, std::unique_ptr<platform::FileSystemEventStream>> streams;
    {
        std::lock_guard lock(m_streamsMutex);
        streams.swap(m_fsStreams);
    }
    streams.clear();
    // Done before the poll queue is reset, because that waits for a running check, and a change
    // poll may otherwise last up to kRequestTimeout, 900 seconds.
    m_requestManager->cancelActiveConnections();

    // The pointers can be reset without the lock: m_stopping is already true, so dispatch returns
    // before it reads them. They go before the operations end because a block on the events queue
    // may still schedule new ones.
    m_eventsQueue.reset();
    m_pollQueue.reset();
    m_noticesQueue.reset();

    // Operations end before the keeper stops and the local queue goes, since a step still under
    // way may be using either snapshot.
    endOperations();
    m_remoteSnapshots->stop();
    m_localQueue.reset();
}

void QVSyncClient::endOperations()
{
    {
        // Repeated here because an owner may call this ahead of the destructor. From then on
        // dispatch refuses every block, so no new event check or poll is queued, and the later
        // call from shutDown finds the flag already set.
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopCondition.notify_all();
    // From here on no operation reaches the client (one that ends does not
    // report), wherever it runs: in the queues, a pass's feeding loop, a
    // reply's thread. The cancels wake the steps that wait inside it (a pass
    // held back, an upload between chunks); a step already inside is over
    // before the client may go.
    letOperationsGo();
    m_operationQueue->cancelAllOperations();
    for (LIFOOperationQueue* queue : workQueues())
        queue->cancelAllOperations();
    // Each wait is bounded and a timeout does not stop the teardown. This one, the next and the
    // four work queues each get kShutdownWait, so together they can take up to 6 x 30 = 180
    // seconds.
    if (!waitUntilOperationsAreOut(kShutdownWait))
        QV_LOG("An operation still used the sync client as it went away");
    if (!m_operationQueue->waitUntilAllOperationsAreFinished(kShutdownWait))
        QV_LOG("Operations still running while the sync client goes away");
    for (LIFOOperationQueue* queue : workQueues())
        queue->waitUntilAllOperationsAreFinished(kShutdownWait);
}

std::array<LIFOOperationQueue*, 4> QVSyncClient::workQueues() const
{
    // The checks first: a check that ends hands its upload on to the upload queue.
    return {m_uploadCheckQueue.get(), m_forwardSyncQueue.get(), m_backwardSyncQueue.get(), m_deleteSyncQueue.get()};
}

// The queue comes as a reference to its unique_ptr, not as a raw pointer, so that it is read only
// after m_stopping has been checked under the lock; shutDown may have reset it before that.
bool QVSyncClient::dispatch(const std::unique_ptr<platform::DispatchQueue>& queue, std::function<void()> block,
                            std::chrono::milliseconds delay)
{
    // Under the stop lock: the queue exists for as long as m_stopping is false.
    std::lock_guard lock(m_stopMutex);
    if (m_stopping)
        return false;
    // A zero or negative delay queues the block at once.
    if (delay > std::chrono::milliseconds::zero())
        queue->asyncAfter(delay, std::move(block));
    else
        queue->async(std::move(block));
    return true;
}

void QVSyncClient::observeConnectivity()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const QString& name : {QVNetowrkManagerReachabilityChangedNotification, QVAPIMaintenanceNotification,
                                QVAPIRecoverNotification, QVAPIGatewayTimeOutNotification, QVAPIDisabledNotification}) {
        // One handler serves all five notices and has to tell them apart by the notification
        // itself. The token is kept because the lambda holds a bare this: shutDown must remove the
        // observer before the client goes.
        m_observers.push_back(center.addObserver(name, QVariant(), [this](const platform::Notification& notification) {
            servicesReachabilityNotificationHandler(notification);
        }));
    }
}

void QVSyncClient::startVolumeMonitor()
{
    m_volumeMonitor = std::make_unique<platform::VolumeMonitor>(
        [this](const platform::Volume& volume) { diskAdded(volume); },
        [this](const platform::Volume& volume) { diskRemoved(volume); });
    // A monitor that fails to start is logged and construction goes on.
    if (const platform::Error error = m_volumeMonitor->start())
        QV_LOG("Cannot watch the mounted volumes: %s", qPrintable(error.message));
}

// ---- Settings --------------------------------------------------------------------------------

void QVSyncClient::setUploadMaxParallel(qint64 count)
{
    // Both queues get the same limit, because an upload first passes through a check; a smaller
    // check queue would leave upload places empty.
    m_forwardSyncQueue->setMaxConcurrentOperations(count);
    m_uploadCheckQueue->setMaxConcurrentOperations(count);
}

void QVSyncClient::setDownloadMaxParallel(qint64 count)
{
    m_backwardSyncQueue->setMaxConcurrentOperations(count);
}

quint64 QVSyncClient::chunkSize() const { return m_chunkSize; }
void QVSyncClient::setChunkSize(quint64 bytes) { m_chunkSize = bytes; }
void QVSyncClient::setBackupType(bool restore) { m_restore = restore; }
void QVSyncClient::setInLoop(bool inLoop) { m_isBackLoop = inLoop; }
void QVSyncClient::setSSL(bool useSSL) { m_useSSL = useSSL; }
void QVSyncClient::setSkipScan(bool skip) { m_skipScan = skip; }
bool QVSyncClient::debugLog() const { return m_debugLog; }
void QVSyncClient::setDebugLog(bool debugLog) { m_debugLog = debugLog; }
QVSyncClientDelegate* QVSyncClient::delegate() const { return m_delegate.current(); }
void QVSyncClient::setDelegate(QVSyncClientDelegate* delegate)
{
    // A false result means the bounded wait ran out while calls into the old delegate were still
    // running; it is only logged.
    if (!m_delegate.set(delegate))
        QV_LOG("Calls into the sync client's delegate still ran when it was detached");
}
std::shared_ptr<QSSServer> QVSyncClient::server() const { return m_server; }
qint32 QVSyncClient::lastUpdateCursor() const { return m_remoteSnapshots->lastUpdateCursor(); }
double QVSyncClient::maxRemoteSnapshotRefreshDelay() const { return m_maxRemoteSnapshotRefreshDelay; }
void QVSyncClient::setMaxRemoteSnapshotRefreshDelay(double seconds) { m_maxRemoteSnapshotRefreshDelay = seconds; }
// Answers the restore flag given to setBackupType, not the mode fixed at construction;
// operationForBackupOrSync answers that one.
bool QVSyncClient::operationForBackupType() { return m_restore; }
bool QVSyncClient::startBackupLoop() { return m_isBackLoop; }
bool QVSyncClient::skipScan() { return m_skipScan; }

QStringList QVSyncClient::localInvalidSnapshots() const
{
    std::lock_guard lock(m_localSnapshotsMutex);
    return m_localInvalidSnapshots;
}

void QVSyncClient::setLocalInvalidSnapshots(const QStringList& roots)
{
    std::lock_guard lock(m_localSnapshotsMutex);
    // Replaces the whole list, including roots that removeLocalExclusionPath has added in the
    // meantime.
    m_localInvalidSnapshots = roots;
}

// ---- Answers to the operations and the service ------------------------------------------------

QString QVSyncClient::operationForBackupOrSync()
{
    return m_backupMode ? kQVModeBackup : kQVModeSync;
}

quint64 QVSyncClient::preferredChunkSize(QVSyncOperation*)
{
    // Read once, so that the test and the answer use the same value even if setChunkSize runs in
    // between. Zero stands for "not set" and gives kDefaultChunkSize, 26214400 bytes.
    const quint64 size = m_chunkSize;
    return size == 0 ? kDefaultChunkSize : size;
}

// Puts the addition between stem and extension. Without a label, "a.txt" with iteration 1 becomes
// "a 1.txt"; with one, iteration 2 gives "a (conflicted copy LABEL 2026-12-15 093012 2).txt". The
// time is local time, and whether the new name is free is not checked here.
QString QVSyncClient::alternativeFilename(const QString& name, qint32 iteration)
{
    QString addition = QString::number(iteration);
    if (!m_conflictCopyLabel.isEmpty()) {
        // The iteration shows only from 2 on, as label and time already set the first copy apart.
        // The texts go into one arg call, which replaces in a single pass, so a "%1" inside the
        // label stays as it is.
        addition = QStringLiteral("(conflicted copy %1 %2%3)")
                       .arg(m_conflictCopyLabel, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss")),
                            iteration > 1 ? QStringLiteral(" %1").arg(iteration) : QString());
    }
    // Only the last extension counts: "b.tar.gz" becomes "b.tar 1.gz", while ".profile" has an
    // empty base name and becomes ".profile 1".
    const QFileInfo file(name);
    // A hidden file's only dot begins its name, not an extension.
    const QString suffix = file.completeBaseName().isEmpty() ? QString() : file.suffix();
    if (suffix.isEmpty())
        return QStringLiteral("%1 %2").arg(name, addition);
    // The extra 1 is the dot: "a.txt" has 5 characters, less 3 and 1 leaves "a". Cutting the name
    // itself keeps a folder part, which the base name would lose.
    const QString stem = name.left(name.size() - suffix.size() - 1);
    return QStringLiteral("%1 %2.%3").arg(stem, addition, suffix);
}

std::optional<QStringList> QVSyncClient::allPathsInSync()
{
    // The Use lives until the call has returned, which is what setDelegate waits for when it
    // detaches a delegate. Nothing is answered when no delegate is set, which differs from an
    // empty list of roots.
    const QVDelegateSlot::Use delegate = m_delegate.use();
    return delegate ? delegate->allPathsInSync() : std::nullopt;
}

void QVSyncClient::localSnapshotFinished()
{
    if (const QVDelegateSlot::Use delegate = m_delegate.use())
        delegate->localSnapshotFinished();
}

QString QVSyncClient::base_path_for_operation(const QString& path)
{
    const auto roots = allPathsInSync();
    if (!roots)
        return {};
    // The first match wins, not the deepest: with the roots "/a" and "/a/b" in that order,
    // "/a/b/c" gives "/a".
    for (const QString& root : *roots) {
        if (isChildOfPath(path, root))
            return root;
    }
    return {};
}

QString QVSyncClient::localRootForPath(const QString& localPath)
{
    const QString backupRoot = base_path_for_operation(localPath);
    if (!backupRoot.isEmpty())
        return backupRoot;
    // In sync mode the watched folders are the sync roots.
    for (const QString& watched : watchedPaths()) {
        if (isChildOfPath(localPath, watched))
            return watched;
    }
    return {};
}

bool QVSyncClient::pathsIsEqualOrEqualNil(const QString& first, const QString& second)
{
    // An empty path counts as absent: two absent paths are equal, and an absent one never equals a
    // present one.
    if (first.isEmpty() || second.isEmpty())
        return first.isEmpty() && second.isEmpty();
    return isEqualToPath(first, second);
}

bool QVSyncClient::pathHasPrefixOrNil(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return first.isEmpty() && second.isEmpty();
    return isChildOfPath(first, second);
}

QList<QPair<QString, QString>> QVSyncClient::takeRenamedPaths()
{
    return m_settler.takeRenamedPaths();
}

// ---- Status information, kept by the service -------------------------------------------------

void QVSyncClient::setQbackupStatus(const QString& status)
{
    // Without a delegate the status is dropped, as in the other writers of this group; the readers
    // then answer an empty map.
    if (const QVDelegateSlot::Use delegate = m_delegate.use())
        delegate->setQbackupStatus(status);
}

QVariantMap QVSyncClient::getBackupInfo(const QString& status)
{
    const QVDelegateSlot::Use delegate = m_delegate.use();
    return delegate ? delegate->getBackupInfo(status) : QVariantMap();
}

void QVSyncClient::replaceBackupInfo(const QVariantMap& info, const QString& status)
{
    if (const QVDelegateSlot::Use delegate = m_delegate.use())
        delegate->replaceBackupInfo(info, status);
}

void QVSyncClient::setQSyncStatus(const QString& status)
{
    if (const QVDelegateSlot::Use delegate = m_delegate.use())
        delegate->setQSyncStatus(status);
}

QVariantMap QVSyncClient::getSyncInfo(const QString& status)
{
    const QVDelegateSlot::Use delegate = m_delegate.use();
    return delegate ? delegate->getSyncInfo(status) : QVariantMap();
}

void QVSyncClient::replaceSyncInfo(const QVariantMap& info, const QString& status)
{
    if (const QVDelegateSlot::Use delegate = m_delegate.use())
        delegate->replaceSyncInfo(info, status);
}

// ---- Modification-time table -----------------------------------------------------------------

double QVSyncClient::mtimeOfFile(const QString& path) { return m_mtimes.mtimeOfFile(path); }
void QVSyncClient::setMtimeOfFile(const QString& path, double mtime, const QString& digest,
                                  const std::optional<FileStamp>& stamp)
{
    m_mtimes.setMtimeOfFile(path, mtime, digest, stamp);
}
void QVSyncClient::setStampOfFile(const QString& path, const FileStamp& stamp) { m_mtimes.setStampOfFile(path, stamp); }
void QVSyncClient::forEachTransferRecordAtOrBelow(const QString& folder,
                                                  const std::function<void(const QVTransferRecord&)>& visit)
{
    m_mtimes.forEachRecordAtOrBelow(folder, visit);
}
QString QVSyncClient::digestOfFile(const QString& path) { return m_mtimes.digestOfFile(path); }
void QVSyncClient::deleteMTimeOfFile(const QString& path) { m_mtimes.deleteMTimeOfFile(path); }
void QVSyncClient::truncateMTimeTable() { m_mtimes.truncateMTimeTable(); }

void QVSyncClient::updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath)
{
    m_mtimes.updatePathOfFileInMTimeTable(oldPath, newPath);
}

void QVSyncClient::updatePathsAtOrBelowInMTimeTable(const QString& oldPath, const QString& newPath)
{
    m_mtimes.updatePathsAtOrBelowInMTimeTable(oldPath, newPath);
}

// ---- Exclusions ------------------------------------------------------------------------------

QStringList QVSyncClient::localExclusionsPaths() { return m_exclusions.localExclusionsPaths(); }
QStringList QVSyncClient::remoteExclusionsPaths() { return m_exclusions.remoteExclusionsPaths(); }
void QVSyncClient::addLocalExclusionPath(const QString& entry) { m_exclusions.addLocalExclusionPath(entry); }
void QVSyncClient::addRemoteExclusionPath(const QString& entry) { m_exclusions.addRemoteExclusionPath(entry); }
void QVSyncClient::removeRemoteExclusionPath(const QString& entry) { m_exclusions.removeRemoteExclusionPath(entry); }

void QVSyncClient::removeLocalExclusionPath(const QString& entry)
{
    // The items that were excluded must now be found: the cached snapshot that
    // holds them is rebuilt.
    performBlockWithFullLocalSnapshot(entry, [this](DirSnapshot* snapshot) {
        // There may be no cached snapshot for the path, and then nothing needs rebuilding.
        if (!snapshot)
            return;
        // Taken inside the snapshot block, which follows the lock order: the local-snapshot queue
        // first, then this mutex.
        std::lock_guard lock(m_localSnapshotsMutex);
        m_localInvalidSnapshots.append(snapshot->path());
    });
    m_exclusions.removeLocalExclusionPath(entry);
}

// Asks in a fixed order: the service's own folders, the built-in rules, then the user's entries.
// canStopExclusion may be null, and it is left untouched when one of the service's folders decides
// the answer.
bool QVSyncClient::isLocalPathExcluded(const QString& path, bool* canStopExclusion)
{
    if (const QVDelegateSlot::Use delegate = m_delegate.use()) {
        // The service's own folders are never excluded: their items must go up.
        for (const QString& ownFolder : {delegate->cacheDir(), delegate->uploadingDir()}) {
            // The delegate may have no such folder; an empty one is skipped rather than compared
            // with the path.
            if (!ownFolder.isEmpty() && isChildOfPath(path, ownFolder))
                return false;
        }
    }
    if (DirSnapshot::isNodeAtFullPathExcluded(path)) {
        // This exclusion comes from no list entry, so removing an entry cannot end it.
        if (canStopExclusion)
            *canStopExclusion = false;
        return true;
    }
    return QVExclusionTable::isExcludedByEntries(path, localExclusionsPaths(), canStopExclusion);
}

// Works as isLocalPathExcluded does, but without the exception for the service's own folders,
// which are local paths.
bool QVSyncClient::isRemotePathExcluded(const QString& path, bool* canStopExclusion)
{
    if (DirSnapshot::isNodeAtFullPathExcluded(path)) {
        if (canStopExclusion)
            *canStopExclusion = false;
        return true;
    }
    return QVExclusionTable::isExcludedByEntries(path, remoteExclusionsPaths(), canStopExclusion);
}
