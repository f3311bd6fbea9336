#pragma once

#include "core/client/QVSyncClientDelegate.h"
#include "interfaces/SyncContract.h"
#include "interfaces/qsync_xpcProtocol.h"
#include "services/sync/OperationBookkeeping.h"
#include "services/sync/FailedWorkRetry.h"
#include "services/sync/RaceRecovery.h"
#include "services/sync/QSyncEngine.h"
#include "services/sync/QSyncStatusStore.h"
#include "services/sync/RemoteTreeListing.h"
#include "services/sync/SyncConflictResolver.h"
#include "services/sync/SyncConflicts.h"
#include "services/sync/SyncMoveIn.h"
#include "services/sync/SyncSharing.h"
#include "services/sync/UploadEchoes.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QMutex>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSyncConfig;
class QVClock;
class RemoteSnapshotCache;
class SyncFolderTable;

// The sync service: the one service object of the process, which every client
// (the tray application, the file-manager extension) talks to, so all of them
// drive the one engine. It owns the engine (behind QSyncEngine), the status
// store and the cache of the remote snapshot on disk; the snapshot in memory
// is the engine's alone, which the service reads where the engine holds it.
// The configuration is the process's shared one. It keeps the bus interface and the sync folders, and hands the
// rest to its collaborators: sharing (SyncSharing), moving files in
// (SyncMoveIn), conflicts (SyncConflicts) and what follows the engine's
// operations (OperationBookkeeping).
//
// Bus calls arrive on the main thread; the start sequence runs on a worker
// thread, so the service answers while it starts; the engine reports from its
// own threads. Shared state is the status store and the configuration (both
// locked), the engine pointer (set once by the start sequence, read under a
// lock) and the snapshot cache (its own queue, always taken inside the
// engine's snapshot, never around it).
//
// Sync folders: a folder's first pass downloads what only the server has and
// then, only when that succeeded, uploads what only this computer has; it
// never deletes on either side. A sync folder whose local folder is missing
// (an unmounted disk, a deleted folder) is offline: it is reported, never
// made again empty and never taken for a mass deletion.
class qsync_xpc : public qsync_xpcProtocol, public QVSyncClientDelegate {
public:
    struct Dependencies {
        // Builds the engine at start; no engine while it is not plugged in.
        std::function<std::unique_ptr<QSyncEngine>(QSyncConfig&, QVSyncClientDelegate&)> makeEngine;
        std::function<void(const QString& name, const QVariantMap& userInfo)> postDistributed;
        // The last step of close(): ends the process.
        std::function<void()> exitProcess;
        // The user's documents folder, whose sync folder leaves "Microsoft User Data" out.
        QString documentsFolder;
        // How long after the start sequence the folders are watched and synced.
        std::chrono::milliseconds startSyncDelay{5000};
        // Tells the user how a share request went (title, informative text).
        std::function<void(const QString& title, const QString& text)> showShareNotification;
        // Asks the user about a conflict (on the main thread); `answer` takes
        // the resolution code, at most once. None: conflicts without a
        // configured mode are cancelled.
        std::function<void(const QSyncConflictQuestion& question, std::function<void(qint32 code)> answer)> askConflict;
        // The clock that ages unanswered conflict questions; the system clock when none.
        std::shared_ptr<QVClock> clock;
        // Moves a local item to the user's Trash; QFile::moveToTrash when none.
        std::function<bool(const QString& localPath)> moveToTrash;
    };

    static inline const QString kStartNotification = synccontract::kStartNotification;
    static inline const QString kPathAddedNotification = synccontract::kPathAddedNotification;
    static inline const QString kPathRemovedNotification = synccontract::kPathRemovedNotification;
    static inline const QString kPathExcludedNotification = synccontract::kPathExcludedNotification;
    static inline const QString kPathIncludedNotification = synccontract::kPathIncludedNotification;
    static constexpr std::chrono::milliseconds kRemovedNotificationDelay{1000};
    // How often a cached snapshot that reads as complete is loaded before the server is asked.
    static constexpr int kCachedSnapshotLoadAttempts = 3;
    static constexpr std::chrono::milliseconds kCachedSnapshotRetryPause{500};

    qsync_xpc(QSyncConfig& config, Dependencies dependencies);
    ~qsync_xpc() override;

    // The start sequence; run once, on a worker thread.
    void prepareRemoteSnapshot();
    // Ends the start sequence's waits for the server, now or as soon as the engine exists.
    void cancelStartUpWaits();
    // Ends the engine (its watches, polls and operations) while the process
    // still holds its bus name, so a service started after close() never runs
    // beside it; the destructor calls it too.
    void endEngine();
    // Watches the folders and runs the first pass of every sync folder (main thread).
    void startSync();

    // Handlers of the distributed notifications.
    void setSpaceLimitChanged(const QVariantMap& userInfo);
    void resetSpaceCache(const QVariantMap& userInfo);

    QSyncStatusStore& statusStore() { return m_status; }
    // The service folder and the paths inside it.
    static QString serviceFolder();
    QString cachedSnapshotFilepath() const { return m_cachedSnapshotFilepath; }
    // Writes the cache rows still held; they follow completed uploads a moment later.
    void writeHeldSnapshotRows();
    // The held rows of completed uploads are written at the latest this long after the first.
    static constexpr std::chrono::milliseconds kSnapshotRowsDelay{500};

    // ---- The bus interface, in the order of its method list ----------------------------
    void close() override;
    void setDebugLog(bool debugLog) override;
    void setPasswd(const QString& password) override;
    void syncPath(const QString& path) override;
    void cacheFile(const QString& path, const QVariantMap& options) override;
    void deleteFile(const QString& path, bool trash) override;
    void renameFile(const QString& path, const QString& newFilepath) override;
    void restoreFile(const QString& path) override;
    void downloadFile(const QString& path, const QString& directory) override;
    void linkForSharingFile(const QString& path, bool isDirectory, Reply<QString> reply) override;
    void sendSharingFileByEmail(const QString& path, bool isDirectory, const QStringList& emails, Reply<bool> reply) override;
    void addSyncPath(const QString& path, const QString& localSyncPath) override;
    void removeSyncPath(const QString& path) override;
    void excludeSyncPath(const QString& path) override;
    void includeSyncPath(const QString& path) override;
    bool isRemotePathExcluded(const QString& path, bool* isBasePathOfExclusion) override;
    bool isLocalPathExcluded(const QString& path, bool* isBasePathOfExclusion) override;
    void pauseUploadingFSEvent() override;
    void resumeUploadingFSEvent() override;
    void pauseCacheFSEvent() override;
    void resumeCacheFSEvent() override;
    void pauseFSEventOnPath(const QString& path) override;
    void resumeFSEventOnPath(const QString& path) override;
    void pause() override;
    void resumeSync() override;
    void contentOfDirectoryAtPath(const QString& path, bool onlyFile, bool recoursive, Reply<QVariantList> reply) override;
    void directoriesAtPath(const QString& path, Reply<QVariantList> reply) override;
    void directoriesNotInSyncAtRemoteDirecory(const QString& path, Reply<QVariantList> reply) override;
    void countDirectoriesAtPath(const QString& path, Reply<qint64> reply) override;
    void remoteFileInfo(const QString& path, Reply<QVariantMap> reply) override;
    void pendingOperationOnPath(const QString& path, Reply<bool> reply) override;
    void pendingOperationOnRemotePath(const QString& path, Reply<bool> reply) override;
    void localSnapshotChanged(const QString& path, bool noRecurs) override;
    QString uploadingDir() override;
    QString cacheDir() override;
    void uploadingDirWithReply(Reply<QString> reply) override;
    void cacheDirWithReply(Reply<QString> reply) override;
    void allPendingOperations(Reply<QVariantList> reply) override;
    void allPathsInSync(Reply<QVariantMap> reply) override;
    void remoteSnapshot(Reply<QString> reply) override;
    void getSyncStatus(Reply<QVariantMap> reply) override;
    void getSyncStatusforMenuBar(Reply<QVariantMap> reply) override;
    void copyLocalFile(const QString& path, const QString& remoteDestination) override;
    void moveLocalFile(const QString& path, const QString& remoteDestination) override;

    // ---- Sync folders ------------------------------------------------------------------
    std::optional<QString> localPathOfRemoteSyncPath(const QString& remotePath) const;
    void excludeUserDataOfSyncPath(const QString& remotePath, const QString& localPath);

    // ---- Local changes, moving files in, file-system event control ---------------------
    // How long after a resume call a paused folder is watched again.
    static constexpr std::chrono::milliseconds kFSEventResumeDelay{500};
    // Turns a change in a local folder the service looks after (a sync folder,
    // the uploading folder, the cache folder) into uploads; nothing for no path.
    void handleLocalChange(const std::optional<QString>& path, bool noRecurs);

    // ---- Operation reports, remote changes and conflicts -------------------------------
    static inline const QString kRemoteSnapshotUpdatedNotification = synccontract::kRemoteSnapshotUpdatedNotification;
    static inline const QString kDidSubmittedOperationsNotification = synccontract::kDidSubmittedOperationsNotification;
    static inline const QString kDidStartOperationNotification = synccontract::kDidStartOperationNotification;
    static inline const QString kDidCompleteOperationNotification = synccontract::kDidCompleteOperationNotification;
    static inline const QString kUpdateUsedSpaceNotification = synccontract::kUpdateUsedSpaceNotification;
    // A conflict question nobody answers is cancelled after this long.
    static constexpr std::chrono::seconds kConflictAnswerTimeout = SyncConflicts::kConflictAnswerTimeout;

    void syncClientSubmittedOperations(QVSyncClient*, quint64 count, qint32 direction, qint32 type) override;
    void syncClientDidStartOperation(QVSyncClient*, QVSyncOperation* operation) override;
    void syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation* operation) override;
    qint32 syncClientShouldHandleConflictWithOperation(QVSyncClient*, QVSyncOperation* operation) override;
    void syncClientDidSolvedConflictOnOperation(QVSyncClient*, QVSyncOperation* operation) override;
    void remoteSnapshotChanged(const QVariantList& updates) override;
    QString remotePathOfLocalSyncPath(const QString& localPath) override;
    std::unique_ptr<DirSnapshot> getCachedSnapshot() override;
    QString getCachedSnapshotPath() override;
    void cacheSnapshot(const DirSnapshot& snapshot, qint32 cursor) override;
    bool deleteIfMoveToExclusion() override { return true; }
    QStringList deletingExcludedPaths() override { return {}; }
    qint32 getCachedSnapshotCursor() override;
    void setQSyncStatus(const QString& status) override;
    QVariantMap getSyncInfo(const QString& status) override;
    void replaceSyncInfo(const QVariantMap& info, const QString& status) override;
    void willSnapshotFileAtPath(const QString& rootPath) override;

private:
    // ---- Remote-tree queries and the snapshot handed to clients ------------------------
    // Answers the question from the engine's snapshot with its pending work merged in.
    void askRemoteTree(const std::function<void(const RemoteTreeListing&)>& question) const;
    void registerTemporaryFile(const QString& path);
    void removeTemporaryFiles();
    static constexpr std::chrono::seconds kRemoteSnapshotWaitLimit{10};
    static constexpr std::chrono::milliseconds kRemoteSnapshotRetryPause{1000};
    QMutex m_temporaryFilesMutex;
    QStringList m_temporaryFiles;   // guarded by m_temporaryFilesMutex

    // ---- Local changes, file-system event control --------------------------------------
    void handleUploadingFolderChange(const QString& folder);
    void handleSyncedOrCachedFolderChange(const std::optional<QString>& path, bool noRecurs);
    void resumeFSEventLater(std::function<QString()> path);

    std::shared_ptr<QSyncEngine> engine() const;
    SyncFolderTable folderTable() const;
    void removeOldSnapshotFile();
    void importRemoteSnapshotToDatabase();
    void installExclusions();
    void observeNotifications();
    void post(const QString& name, const QVariantMap& userInfo = QVariantMap());
    // The watched folders: the uploading and cache folders, then every local sync folder.
    QStringList watchedFolders() const;
    // How a folder's pass came about. A new sync folder may make its missing
    // local folder; in a folder synced all along (its pass at the start, or
    // one asked for) the engine's records tell a file deleted here from one
    // new on the server, in a new or included one they are not trusted.
    enum class FolderPass { New, Included, SyncedAllAlong };
    // The first pass of one sync folder.
    void syncFolder(const QString& remotePath, FolderPass pass);
    bool localRootIsReady(const QString& remotePath, const QString& localPath, bool newFolder);
    void reportOffline(const QString& localPath);
    void schedule(const std::shared_ptr<QVSyncOperation>& operation);
    void remoteSnapshotArrived();
    // Suspends the engine while the user's pause or the space limit holds, else resumes it.
    void applyTransferHoldLocked(const std::shared_ptr<QSyncEngine>& current);

    // ---- Remote changes -----------------------------------------------------------------
    // The cache's rows of the paths a change list touched, from the engine's snapshot (whole while
    // the cache is not current), with the fetches the list made due.
    void writeChangedRows(const DirSnapshot& snapshot, const QStringList& paths, const QStringList& fetchesDue);
    QStringList fetchesDue(const QVariantList& updates, const DirSnapshot& snapshot, const SyncFolderTable& table);
    void scheduleFetchesDue(const QString& remoteFolder, QSyncEngine& current);
    // A download of the path ended: its fetch is no longer due.
    void fetchEnded(const QString& remotePath);
    void applyRemoteChanges(const QVariantList& updates);
    bool moveToTrash(const QString& localPath);
    // The local file is as the last transfer left it: the engine's table
    // holds its time (whole seconds) and, where it holds a digest, its
    // contents agree too (a copy that kept the old time is an edit).
    bool isAsLastTransferred(const QString& localPath);
    bool isChangedOnServer(const QString& localPath, const QString& remotePath);
    // Runs the block with the engine's snapshot held and the cache on the snapshot queue, and waits for it.
    void withRemoteSnapshot(const std::function<void(OperationBookkeeping::SnapshotRows&)>& block);
    // Writes the held cache rows a moment from now, once; on the snapshot queue.
    void scheduleHeldRowsWrite();
    // What the collaborators reach of this object.
    SyncMoveIn::Hooks moveInHooks();
    SyncConflicts::Dependencies conflictDependencies();
    OperationBookkeeping::Dependencies bookkeepingDependencies();
    RaceRecovery::Dependencies raceRecoveryDependencies();

    QSyncConfig& m_config;
    Dependencies m_dependencies;
    QSyncStatusStore m_status;
    const QString m_cachedSnapshotFilepath;
    const QString m_uploadingDir;
    const QString m_cacheDir;
    std::unique_ptr<RemoteSnapshotCache> m_cache;   // used on m_snapshotQueue only
    // Whether the cache's rows are those of the engine's snapshot (loaded from
    // the cache, or written whole since): only then do change lists patch them.
    bool m_cacheIsCurrent = false;                   // m_snapshotQueue only
    qint32 m_pendingCursor = 0;                      // m_snapshotQueue only
    QStringList m_unwrittenFetchesDue;               // m_snapshotQueue only: the cache could not take them yet
    bool m_heldRowsWriteScheduled = false;           // m_snapshotQueue only
    std::atomic_bool m_fetchesDueKept{false};        // a fetch was due in this run: ended downloads are told
    platform::DispatchQueue m_snapshotQueue{QStringLiteral("com.veltranic.qsyncvaskd-remotesnapaccess")};

    // The collaborators. They call back into this object only while it lives:
    // the engine, whose reports reach them, goes first when it ends.
    SyncSharing m_sharing;
    SyncMoveIn m_moveIn;
    SyncConflicts m_conflicts;
    OperationBookkeeping m_bookkeeping;

    mutable QMutex m_mutex;
    std::shared_ptr<QSyncEngine> m_engine;     // guarded by m_mutex
    bool m_startUpCancelled = false;           // guarded by m_mutex
    QStringList m_localPathToFix;              // guarded by m_mutex
    QStringList m_offlineFolders;              // guarded by m_mutex
    bool m_pausedByUser = false;               // guarded by m_mutex
    bool m_spaceLimited = false;               // guarded by m_mutex
    // Runs the block on the main queue after the delay, unless the service is gone by then.
    void onMainQueueAfter(std::chrono::milliseconds delay, std::function<void()> block);

    std::atomic<bool> m_remoteSnapshotReady{false};
    // Work that failed goes again after a pause.
    FailedWorkRetry m_retry;
    // A rename that lost its source to the other computer goes another way.
    RaceRecovery m_raceRecovery;
    // The uploads whose entries in the server's change list are still to come.
    UploadEchoes m_uploadEchoes;
    std::atomic<bool> m_startSyncDone{false};
    std::atomic<bool> m_debugLog{false};
    std::atomic<bool> m_observing{false};
    QList<quint64> m_distributedObservers;     // main thread only
    // Held by the service alone; delayed blocks hold it weakly to know whether it still exists.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    // Saves made for the engine without holding it up; last, so that its
    // destruction waits for a save in progress before the rest goes.
    platform::DispatchQueue m_saveQueue{QStringLiteral("com.veltranic.qsyncvaskd-settings")};
};
