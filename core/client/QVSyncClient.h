#pragma once

#include "core/client/QVDelegateSlot.h"
#include "core/client/QVExclusionTable.h"
#include "core/client/QVLocalChangeSettler.h"
#include "core/client/QVModificationTimeTable.h"
#include "core/client/QVRemoteSnapshotKeeper.h"
#include "core/client/QVSyncClientDelegate.h"
#include "core/client/QVTransferGate.h"
#include "core/client/QVVolumeTable.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVRefusedUploads.h"
#include "core/sync/QVSyncOperation.h"
#include "core/sync/QVSyncOperationQueue.h"
#include "core/sync/_QVSyncOperationDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RecursiveLock.h"
#include "platform/fsevents/FileSystemEvent.h"
#include "platform/notify/NotificationCenter.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class DirSnapshot;
class QSSServer;
class QVNetworkJSONRequestManager;

namespace platform {
class FileSystemEventStream;
class OwnWriteMarks;
class VolumeMonitor;
struct Notification;
struct Volume;
} // namespace platform

// The engine a service creates once and drives for its whole life: the backup
// service runs it in backup mode, the sync service in sync mode, the restore
// service in backup mode with the restore flag.
//
// It owns the operation queue and the three work queues (upload, download,
// delete) on which the sync operations run and is the delegate of each; it
// watches folders with file-system event streams and turns settled changes
// into operations; it keeps the table of mounted volumes, the cached remote
// snapshot (loaded from the service's cache or the server, and in sync mode
// kept current by polling the change list with a cursor), the exclusion lists
// and the modification-time table; and it writes the status information of
// its service (QVSyncClientDelegate).
//
// Threads: every public function is safe from any thread. The remote snapshot
// is touched only on "com.veltranic.syncclient-remotesnapaccess", local scans
// run on "com.veltranic.syncclient-localsnapaccess", settled-event checks one
// at a time on the client's own events queue, and the change poll on its own
// poll queue. Scheduling and every status update run under the client lock.
//
// Lock order. The client is composed of parts that each own their lock (the
// remote-snapshot keeper, the local-change settler, the transfer gate, the
// exclusion table, the volume table, the modification-time table); all the
// locks are below. A lock may be taken while holding only the
// locks above it in this list, never the other way:
//   1. an operation's monitor (QVSyncOperation::m_lock; child before parent):
//      an operation that ends reports to the client under it;
//   2. the local-snapshot queue (serial), then m_snapshotLock, then
//      m_localSnapshotsMutex; a folder pass compares both trees from inside
//      the local-snapshot queue;
//   3. the remote-snapshot keeper's m_checkMutex: one check at a time (the
//      first use of the remote snapshot runs one), taken before its queue;
//   4. the keeper's queue (serial; it guards the remote snapshot);
//   5. m_lock, the client lock: scheduling and every status update;
//   6. leaves, under which nothing else is taken: m_streamsMutex,
//      m_stopMutex, and the locks of the local-change settler, the transfer
//      gate, the exclusion table, the volume table and the modification-time
//      table (the gate sets the work queues' suspension,
//      their own internal leaf, under its lock).
//
// Waiting is bounded: callers that wait for the first remote snapshot get an
// answer (possibly none) after a few attempts, and the destructor cancels
// polls, retry pauses and pending checks before the client goes away. All
// delays follow platform::DispatchQueue::delayScale(), so tests run fast.
class QVSyncClient : public _QVSyncOperationDelegate, private QVRemoteSnapshotKeeper::Host {
public:
    using OperationPtr = std::shared_ptr<QVSyncOperation>;

    static constexpr qint64 kWorkQueueConcurrency = 5;
    static constexpr quint64 kDefaultChunkSize = 26214400; // 25 MiB
    static constexpr double kRequestTimeout = 900;          // seconds, change poll
    static constexpr double kDefaultMaxRemoteSnapshotRefreshDelay = 10.0;
    // A file's size must stay the same this long before it is acted on.
    static constexpr std::chrono::milliseconds kSettleDelay{2000};
    static constexpr std::chrono::milliseconds kStreamLatency{1000};
    // Scaled latencies never go below this, so rename halves still pair.
    static constexpr std::chrono::milliseconds kMinimumStreamLatency{100};

    static inline const QString kRemoteSnapshotQueueLabel = QVRemoteSnapshotKeeper::kRemoteSnapshotQueueLabel;
    static inline const QString kLocalSnapshotQueueLabel = QStringLiteral("com.veltranic.syncclient-localsnapaccess");

    QVSyncClient(std::shared_ptr<QSSServer> server, const QString& dbFilePath, bool backupMode, bool sslMode);
    // Sync mode, SSL on.
    QVSyncClient(std::shared_ptr<QSSServer> server, const QString& dbFilePath);
    ~QVSyncClient() override;
    // Lets every operation go and cancels it, then waits (boundedly) until
    // no operation is inside the client any more and all have ended: none
    // reaches the client again, nor reports. The client still answers
    // queries. The destructor does
    // this too; an owner whose reports may hold the last reference calls it
    // first, since operations ending inside the destructor could wait on the
    // very report that dropped that reference.
    void endOperations();
    QVSyncClient(const QVSyncClient&) = delete;
    QVSyncClient& operator=(const QVSyncClient&) = delete;

    // ---- Settings --------------------------------------------------------------------------
    void setUploadMaxParallel(qint64 count);
    void setDownloadMaxParallel(qint64 count);
    quint64 chunkSize() const;
    void setChunkSize(quint64 bytes);
    void setBackupType(bool restore);
    void setInLoop(bool inLoop);
    void setSSL(bool useSSL);
    void setSkipScan(bool skip);
    bool debugLog() const;
    void setDebugLog(bool debugLog);
    QVSyncClientDelegate* delegate() const;
    // Clearing the delegate waits (a bounded time) for the calls into the
    // old one still under way: none reaches it once this returns.
    void setDelegate(QVSyncClientDelegate* delegate);
    std::shared_ptr<QSSServer> server() const;
    qint32 lastUpdateCursor() const;
    double maxRemoteSnapshotRefreshDelay() const;
    void setMaxRemoteSnapshotRefreshDelay(double seconds);
    QStringList localInvalidSnapshots() const;
    void setLocalInvalidSnapshots(const QStringList& roots);
    // Names this computer in the names of the copies that "keep both" makes
    // ("a (conflicted copy LABEL 2026-12-15 093012).txt"), so that two
    // computers never make one name with different contents; without a
    // label the copies are numbered ("a 1.txt"). Set before the client runs.
    void setConflictCopyLabel(const QString& label) { m_conflictCopyLabel = label; }
    // The marks the operations set before they write; shared with the streams.
    std::shared_ptr<platform::OwnWriteMarks> sharedOwnWriteMarks() const { return m_ownWrites; }
    // The change-poll manager (its transport can be swapped in tests).
    QVNetworkJSONRequestManager& requestManager() const { return *m_requestManager; }

    std::optional<QStringList> allPathsInSync();
    void localSnapshotFinished();
    // For an owner about to end: a caller waiting for the remote snapshot gets what there is
    // now, and no check pauses to try again or waits for a server job, now or later. The poll
    // chain still runs at its own pace.
    void cancelRemoteSnapshotWaits();
    // The first backed-up root at or below which the path lies; empty when none.
    QString base_path_for_operation(const QString& path);
    static bool pathsIsEqualOrEqualNil(const QString& first, const QString& second);
    // Both absent, or the first lies at or below the second (whole components).
    static bool pathHasPrefixOrNil(const QString& first, const QString& second);

    // ---- Scheduling and suspension ---------------------------------------------------------
    // Drops a twin of a waiting operation, adds dependencies on pending work on
    // the same or related paths, queues the operation. No operation: only makes
    // sure the remote snapshot is loaded.
    void scheduleSync(const OperationPtr& operation) override;
    void scheduleSyncNoDependencyCheck(const OperationPtr& operation);
    // Queues the fresh copy of a failed top-level operation in its place: the
    // copy starts once `gate` has finished, and pending work that waits for
    // the failed operation waits for the copy as well, so later work on the
    // same paths keeps its turn behind it. A copy already queued only takes
    // on those waiters. Call it while the failed operation ends (from its
    // completion report), before the work waiting for it is let go.
    void scheduleInPlaceOf(const OperationPtr& copy, const QVSyncOperation& failed, const platform::Operation::Ptr& gate);
    // Schedules, as scheduleSync does, work that goes instead of a failed
    // operation another way (a rename sent again from where the server's moves
    // took its source); pending work that waits for the failed operation waits
    // for it too (an item added here under a rename's new name must not reach
    // the server before the rename), unless the new work waits for it. Call
    // it while the failed operation ends, as scheduleInPlaceOf.
    void scheduleInsteadOf(const OperationPtr& operation, const QVSyncOperation& failed);
    // The owner's pause: no new transfer starts (uploads, and in sync mode
    // downloads) and no upload sends another chunk until resume(); deletes go
    // on. Being offline or in maintenance holds them back as well, each on its
    // own account: a recovery never ends the owner's pause, and resume() never
    // ends an outage.
    void suspend();
    void resume();
    // Whether new transfers are held back now, for whatever reason.
    bool isSuspended() const;

    // ---- File-system events ----------------------------------------------------------------
    void setFSEventStreamOnPaths(const QStringList& paths);
    void addFSEventStreamOnPath(const QString& path) override;
    void removeFSEventStreamOnPath(const QString& path) override;
    QStringList watchedPaths() const;
    // What a stream delivers; public so a test can hand in notices the kernel rarely gives.
    void handleFileSystemEvents(const platform::FileSystemEventBatch& batch);
    void _itemRenamed(const QString& oldPath, const QString& newPath);
    void _itemDirectoryCreated(const QString& path);
    void _itemAddedOrModified(const QString& path);
    void _itemRemoved(const QString& path);

    // ---- Volumes ---------------------------------------------------------------------------
    // Volume key (UUID, or the source of a network volume) -> mount path.
    QMap<QString, QString> mountedVolumes() const;
    void diskAdded(const platform::Volume& volume);
    void diskRemoved(const platform::Volume& volume);

    // ---- Snapshots and change polling ------------------------------------------------------
    std::unique_ptr<DirSnapshot> createSnapshotForLocalPath(const QString& path);
    // One round (load, poll, patch), retried a few times; with `repeat` the
    // next round is armed after the delay the server asked for.
    void checkForRemoteSnapshotUpdates(bool repeat);
    // One change poll. The cursor becomes -1 when no cursor could be had;
    // nothing (cursor untouched) in backup mode and on maintenance.
    std::optional<QVariantList> getUpdatesFromLastCursor(qint32* cursor, qint64* timeToRecheck);
    QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters);
    QVariantMap attributesOfItemAtPath(const QString& remotePath);
    std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination();
    // Runs the reader with the remote snapshot held now (null while none); starts no load.
    void readRemoteSnapshot(const std::function<void(const DirSnapshot*)>& reader);
    // Whether a remote snapshot is held (fetched or loaded from the cache).
    bool hasRemoteSnapshot();
    void servicesReachabilityNotificationHandler(const platform::Notification& notification);

    // ---- Exclusions ------------------------------------------------------------------------
    void addLocalExclusionPath(const QString& entry);
    void removeLocalExclusionPath(const QString& entry);
    void addRemoteExclusionPath(const QString& entry);
    void removeRemoteExclusionPath(const QString& entry);

    // ---- Modification-time table -----------------------------------------------------------
    // `digest`: the hex SHA-1 of the file as transferred, when known, and
    // `stamp` the stamp the file had while it was read.
    void setMtimeOfFile(const QString& path, double mtime, const QString& digest = QString(),
                        const std::optional<FileStamp>& stamp = std::nullopt);
    QString digestOfFile(const QString& path) override;
    void setStampOfFile(const QString& path, const FileStamp& stamp) override;
    void forEachTransferRecordAtOrBelow(const QString& folder,
                                        const std::function<void(const QVTransferRecord&)>& visit) override;
    void deleteMTimeOfFile(const QString& path);
    void updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath);
    // The path's row and every row below it, a folder's own row or not.
    void updatePathsAtOrBelowInMTimeTable(const QString& oldPath, const QString& newPath);
    void truncateMTimeTable();

    // ---- _QVSyncOperationDelegate ----------------------------------------------------------
    LIFOOperationQueue* queueForDownload() override { return m_backwardSyncQueue.get(); }
    LIFOOperationQueue* queueForUpload() override { return m_forwardSyncQueue.get(); }
    LIFOOperationQueue* queueForUploadCheck() override { return m_uploadCheckQueue.get(); }
    LIFOOperationQueue* queueForDelete() override { return m_deleteSyncQueue.get(); }
    void didStartOperation(QVSyncOperation* operation) override;
    void aboutToStartOperation(QVSyncOperation* operation) override;
    qint32 operationShouldHandleConflict(QVSyncOperation* operation) override;
    void didCompleteOperation(QVSyncOperation* operation) override;
    quint64 takeFailedOperationCount() override { return m_failedOperations.exchange(0); }
    QVRefusedUploads* refusedUploads() override { return &m_refusedUploads; }
    bool waitWhileTransfersHeld(QVSyncOperation* operation) override;
    void submittedOperation(QVSyncOperation* operation) override;
    void didSolvedConflictOnOperation(QVSyncOperation* operation) override;
    void operationTransferDidProgressAt(QVSyncOperation* operation, double percent, double remain,
                                        double chunkTime) override;
    QString operationForBackupOrSync() override;
    void submittedOperations(quint64 count, qint32 direction, qint32 type) override;
    quint64 preferredChunkSize(QVSyncOperation* operation) override;
    QString alternativeFilename(const QString& name, qint32 iteration) override;
    QStringList localExclusionsPaths() override;
    QStringList remoteExclusionsPaths() override;
    bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) override;
    bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) override;
    void performBlockWithRemoteSnapshot(const SnapshotBlock& block) override;
    void performBlockWithLocalSnapshot(const QString& path, const SnapshotBlock& block) override;
    void performBlockWithFullLocalSnapshot(const QString& path, const SnapshotBlock& block) override;
    double mtimeOfFile(const QString& path) override;
    QVSyncOperationQueue* operationQueue() override { return m_operationQueue.get(); }
    bool operationForBackupType() override;
    bool startBackupLoop() override;
    bool skipScan() override;
    QList<QPair<QString, QString>> takeRenamedPaths() override;
    QString localRootForPath(const QString& localPath) override;
    platform::OwnWriteMarks* ownWriteMarks() override { return m_ownWrites.get(); }
    platform::RecursiveLock& clientLock() override { return m_lock; }
    void setQbackupStatus(const QString& status) override;
    QVariantMap getBackupInfo(const QString& status) override;
    void replaceBackupInfo(const QVariantMap& info, const QString& status) override;
    void setQSyncStatus(const QString& status) override;
    QVariantMap getSyncInfo(const QString& status) override;
    void replaceSyncInfo(const QVariantMap& info, const QString& status) override;

private:

    bool isBackupMode() const { return m_backupMode; }
    // Every work queue of the engine.
    std::array<LIFOOperationQueue*, 4> workQueues() const;
    // Hands the block to one of the client's queues (after the delay, when
    // given) unless the client is going away; false then.
    bool dispatch(const std::unique_ptr<platform::DispatchQueue>& queue, std::function<void()> block,
                  std::chrono::milliseconds delay = std::chrono::milliseconds::zero());
    void observeConnectivity();
    void startVolumeMonitor();
    void shutDown();

    // Scheduling (QVSyncClientScheduling.cpp).
    void addBackupDownloadDependencies(QVSyncOperation& operation, const std::vector<OperationPtr>& pending);
    std::vector<OperationPtr> pathLevelPredecessors(const QVSyncOperation& operation,
                                                    const std::vector<OperationPtr>& pending);
    static bool hasCoveringTwin(const QVSyncOperation& operation, const std::vector<OperationPtr>& pending,
                                const std::vector<OperationPtr>& predecessors);
    void addPathLevelDependencies(const OperationPtr& operation, const std::vector<OperationPtr>& predecessors);
    // `failed`: the operation this one goes instead of, whose waiters it takes on.
    void queueByPathLevels(const OperationPtr& operation, const QVSyncOperation* failed);
    void handOverWaiters(const OperationPtr& operation, const QVSyncOperation& failed,
                         const std::vector<OperationPtr>& pending);
    void announceSubmission(const OperationPtr& operation, bool onlyForFiles);
    void writeTransferEntry(QVSyncOperation& operation, double percent, double remain, double chunkTime,
                            bool makeCurrent);

    // Events (QVSyncClientEvents.cpp).
    void handleEvent(const platform::FileSystemEvent& event);
    void handleRename(const platform::FileSystemEvent& event);
    bool isStaged(const QString& path) const;
    void handleStagingEvent(const platform::FileSystemEvent& event);
    void stagedItemsChanged();
    void rescanSubtree(const QString& folder);
    void checkAddedOrModified(quint64 id, const QString& path);
    void followFolderRename(const QString& path);
    void actOnSettledItem(const QString& path, const QVariantMap& attributes);
    void checkDirectoryCreated(quint64 id, const QString& path);
    void removedByRename(const QString& oldPath, const QString& newPath);
    // `known`: what this computer knew of the item when the removal was seen,
    // at the server path `knownAt`.
    void checkRemoved(quint64 id, const QString& path, const QVariantMap& known, const QString& knownAt);
    QString serverPathOfRemoved(const QString& path, const QString& remotePath, const QString& knownAt);
    // The item as this computer knows it (kQVOperationOptionKnownItems), and
    // the server path it is known at; a file's time is the one of the version
    // last transferred here. An item renamed here whose rename has not
    // reached the server is known under its old path.
    QVariantMap knownItemsOf(const QString& path, QString* knownAtPath);
    void checkRenamed(const QString& oldPath, const QString& newPath, const QString& pathBeforeRenamesSeen);
    void sendRenamedAsNew(const QString& oldRemotePath, const QString& newPath, const QString& newRemotePath);
    bool isKnownRemotely(const QString& remotePath);
    // The remote path an item had before the renames that are still in the
    // queue (made here and not sent yet, or waiting to go again after a
    // failure): the server still knows the item under that path.
    QString remotePathBeforeQueuedRenames(const QString& remotePath);
    // Known to the cached tree under that path, or under this one while such
    // a rename has reached the server and the tree but not yet left the queue.
    bool isKnownRemotelyBeforeQueuedRenames(const QString& remotePath);
    void scheduleNew(qint32 type, const QString& path, const QString& additionalPath,
                     const QVariantMap& options = {});
    // The remote path of a local item, with the service's own folders mapped to the root.
    QString remotePathForLocalPath(const QString& localPath);
    bool deletesEverythingAt(const QString& remotePath);
    void countSettledFileEvent(quint64 size);
    // `knownWhenSeen`: the cached tree knew the item when its removal was seen.
    bool isPutBack(const QString& path, const QString& remotePath, bool knownWhenSeen);
    bool isTakenByARenameOfAKnownItem(const QString& path);
    void editFullLocalSnapshot(const QString& path, const std::function<void(DirSnapshot&, const QString&)>& edit);

    // Snapshots (QVSyncClientSnapshots.cpp).
    void runOnLocalQueue(const std::function<void()>& block);
    // Ends the server's job waits for good (a client going away, or cancelled waits).
    void stopServerJobWaits();

    // QVRemoteSnapshotKeeper::Host.
    QVDelegateSlot::Use syncClientDelegate() override { return m_delegate.use(); }
    bool isStopping() override;
    // False when the client is going away.
    bool pauseBeforeRetry(std::chrono::milliseconds delay) override;
    bool dispatchPoll(std::function<void()> block, std::chrono::milliseconds delay) override;
    void makeStatusCurrentAndClear(const QString& backupStatus, const QString& syncStatus) override;

    // Fixed at construction.
    const bool m_backupMode;
    std::shared_ptr<QSSServer> m_server;
    std::shared_ptr<platform::OwnWriteMarks> m_ownWrites;
    std::unique_ptr<QVNetworkJSONRequestManager> m_requestManager;
    QVModificationTimeTable m_mtimes;

    // Settings.
    std::atomic<quint64> m_chunkSize{0};
    QString m_conflictCopyLabel;
    std::atomic<bool> m_restore{false};
    std::atomic<bool> m_isBackLoop{false};
    std::atomic<bool> m_useSSL{false};
    std::atomic<bool> m_skipScan{false};
    std::atomic<bool> m_debugLog{false};
    // Failed operations since the end of the last pass.
    std::atomic<quint64> m_failedOperations{0};
    QVRefusedUploads m_refusedUploads;
    QVDelegateSlot m_delegate;
    std::atomic<double> m_maxRemoteSnapshotRefreshDelay{kDefaultMaxRemoteSnapshotRefreshDelay};

    // The client lock: scheduling and every status update.
    platform::RecursiveLock m_lock;

    // The remote snapshot and its polling.
    std::unique_ptr<QVRemoteSnapshotKeeper> m_remoteSnapshots;

    // Why transfers are held back: the owner's pause, being offline, maintenance.
    std::unique_ptr<QVTransferGate> m_transferGate;
    std::vector<platform::NotificationCenter::ObserverToken> m_observers;

    // Local snapshots.
    mutable std::mutex m_localSnapshotsMutex;
    std::map<QString, std::unique_ptr<DirSnapshot>> m_localSnapshots;
    QStringList m_localInvalidSnapshots;
    std::mutex m_snapshotLock; // held while a cached local snapshot is in use

    QVExclusionTable m_exclusions;

    // Events waiting for their check, and the renames seen.
    QVLocalChangeSettler m_settler;
    std::atomic<bool> m_stagingCheckArmed{false};

    // Streams and volumes.
    mutable std::mutex m_streamsMutex;
    std::map<QString, std::unique_ptr<platform::FileSystemEventStream>> m_fsStreams;
    QVVolumeTable m_volumes;
    std::unique_ptr<platform::VolumeMonitor> m_volumeMonitor;

    // Shutting down: ends retry pauses at once.
    std::mutex m_stopMutex;
    std::condition_variable m_stopCondition;
    bool m_stopping = false;
    bool m_waitsCancelled = false;

    // Queues last: they go first, while everything their blocks use still exists.
    std::unique_ptr<QVSyncOperationQueue> m_operationQueue;
    std::unique_ptr<LIFOOperationQueue> m_forwardSyncQueue;
    // As many places as the upload queue: uploads ask for their destination here first.
    std::unique_ptr<LIFOOperationQueue> m_uploadCheckQueue;
    std::unique_ptr<LIFOOperationQueue> m_backwardSyncQueue;
    std::unique_ptr<LIFOOperationQueue> m_deleteSyncQueue;
    std::unique_ptr<platform::DispatchQueue> m_localQueue;
    std::unique_ptr<platform::DispatchQueue> m_eventsQueue;
    std::unique_ptr<platform::DispatchQueue> m_pollQueue;
    std::unique_ptr<platform::DispatchQueue> m_noticesQueue;
};
