#pragma once

#include "core/client/QVSyncClientDelegate.h"
#include "interfaces/qbackup_xpcProtocol.h"
#include "services/backup/BackupHolds.h"
#include "services/backup/WindowHolders.h"
#include "services/backup/QBackupEngine.h"
#include "services/backup/QBackupStatusStore.h"
#include "services/backup/UnsentItems.h"
#include "core/util/StandardExclusions.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QMutex>
#include <QWaitCondition>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class BackupPass;
class BackupSetData;
class EventSessionRecorder;
class MissingPathMonitor;
class QNeoBackupDConfig;
class RemoteSnapshotDatabase;

// The backup service: the one service object of the process, which every
// client (the main application, the backup scheduler) talks to, so a pause
// from any of them pauses the one backup. It owns the engine (behind
// QBackupEngine), the status store, the cached remote snapshot's database and
// the missing-path monitor; the configuration is the process's shared one.
//
// Bus calls arrive on the main thread; start-up runs on a worker thread; the
// engine reports from its own threads. Shared state is the status store and
// the configuration (both locked) and the engine pointer (set once by
// start-up, read under a lock).
//
// As the engine's delegate it answers the engine's questions (cached
// snapshot, folders, exclusion rules) and takes its status reports.
class qbackup_xpc : public qbackup_xpcProtocol, public QVSyncClientDelegate {
public:
    static constexpr std::chrono::milliseconds kRetryInterval{10000};
    static constexpr std::chrono::milliseconds kResumeFSEventDelay{500};

    struct Dependencies {
        // Builds the engine at start-up; none (no engine) while it is not plugged in.
        std::function<std::unique_ptr<QBackupEngine>(QNeoBackupDConfig&, QVSyncClientDelegate&)> makeEngine;
        std::function<void(const QString& name, const QVariantMap& userInfo)> postDistributed;
        std::function<void(const QString& title, const QString& text)> notifyUser;
        std::function<void(const QString& requestPath, const QStringList& paths)> postPathReport;
        // The path of the newest recorded backup session of a path (history store).
        std::function<std::optional<QString>(const QString& path)> lastBackupSetPath;
        // How the backup pass waits; its own cancellable sleep when none.
        std::function<bool(std::chrono::milliseconds)> passSleep;
        // Stores a session of uploads started by file-system events; the history store's when none.
        std::function<void(const BackupSetData&)> saveEventSession;
        // The last step of close(): ends the process.
        std::function<void()> exitProcess;
        standardexclusions::Folders folders;
    };

    qbackup_xpc(QNeoBackupDConfig& config, Dependencies dependencies);
    ~qbackup_xpc() override;

    // The start-up sequence; run once, on a worker thread.
    void startService();
    // Ends start-up's network waits (now, or as soon as the engine exists) so that the thread
    // running startService() finishes promptly: the process is ending.
    void cancelStartUpWaits();
    // Ends the engine (its watches, polls and operations) while the process
    // still holds its bus name, so a service started after close() never runs
    // beside it; the destructor calls it too.
    void endEngine();
    // Starts the backup when start-up has finished, else tries again later.
    void tryTostart();
    // Starts the missing-path monitor (start-up does; tests may leave it off).
    void startMissingPathMonitor();
    // Backs the paths up in passes (see BackupPass).
    void runBackupPass(const QStringList& paths);

    // Notification handlers.
    void servicesReachabilityNotificationHandler(const QString& notificationName);
    void setSpaceLimitChanged(const QVariantMap& userInfo);
    void resetBackupCache(const QVariantMap& userInfo);
    void restartQBackupD();

    QBackupStatusStore& statusStore() { return m_status; }
    QString cachedSnapshotFilepath() const;
    QString cachedSnapshotDatabasePath() const;
    // Records a temporary file this process made, for close() to remove.
    void registerTemporaryFile(const QString& path);

    // qbackup_xpcProtocol
    void setPasswd(const QString& password) override;
    void close() override;
    void setDebugLog(bool debugLog) override;
    void downloadFile(const QString& path, const QString& directory) override;
    void restoreVersion(const QString& versionPath, const QString& directory,
                        const QString& originalFileName) override;
    void deleteFile(const QString& path, const QStringList& versionPaths) override;
    void deleteFileAndAllVersion(const QString& path) override;
    void restoreFile(const QString& path) override;
    void backupPath(const QString& path, const QString& backupSessionId) override;
    void remoteFileInfo(const QString& path, Reply<QVariantMap> reply) override;
    void pause() override;
    void pauseByScheduler() override;
    bool isPaused() override;
    void resumeBackup() override;
    void resumeByScheduler() override;
    void holdForWindow(const QString& window) override;
    void releaseWindowHold(const QString& window) override;
    QVariantMap attributeOfUploadingFile(const QString& path) override;
    void setStandardExclusions(const QString& backupPath, const QString& localPath) override;
    void addBackupPath(const QString& path, const QString& localSyncPath) override;
    void removeBackupPath(const QString& path) override;
    void setBackupPaths(const QStringList& paths) override;
    void setExcludedPaths(const QStringList& paths) override;
    void excludeBackupPath(const QString& path) override;
    void includeBackupPath(const QString& path) override;
    bool isLocalPathExcluded(const QString& path, bool* isBasePathOfExclusion) override;
    bool isRemotePathExcluded(const QString& path, bool* isBasePathOfExclusion) override;
    void pauseFSEventOnPath(const QString& path) override;
    void resumeFSEventOnPath(const QString& path) override;
    void allPathsInSync(Reply<QVariantMap> reply) override;
    void uploadingDir(Reply<QString> reply) override;
    void cacheDir(Reply<QString> reply) override;
    bool localsnapshotdidfinish() override;
    void localSnapshotChanged(const QString& path, bool noRecurs) override;
    bool isPathBackupped(const QString& path) override;
    QVariantList allPendingOperations() override;
    bool preliminiaryTaskIsDone() override;
    QVariantList versionsForFileAtPath(const QString& path, const QDateTime& beforeDate) override;
    QVariantMap allVersionsBeforeDate(const QDateTime& date) override;
    qint64 countVersionsForFileAtPath(const QString& path, const QDateTime& before) override;
    QVariantMap lastVersionForFileAtPath(const QString& path) override;
    QVariantList startFixVersionZeroProcedure() override;
    void endFixVersionZeroProcedure() override;
    void unlockForTaskWaiting() override;
    void lockForTaskWaiting() override;
    void unmarkDeletedFile(const QString& path, const QString& original) override;
    void getBackupStatus(Reply<QVariantMap> reply) override;
    void getBackupStatusforMenuBar(Reply<QVariantMap> reply) override;
    void preferredChunkSize(Reply<quint64> reply) override;
    void remoteSnapshot(Reply<QString> reply) override;
    void refreshConfig() override;

    // QVSyncClientDelegate
    qint32 syncClientShouldHandleConflictWithOperation(QVSyncClient*, QVSyncOperation*) override;
    QString remotePathOfLocalSyncPath(const QString& localPath) override;
    std::unique_ptr<DirSnapshot> getCachedSnapshot() override;
    QString getCachedSnapshotPath() override;
    void cacheSnapshot(const DirSnapshot& snapshot, qint32 cursor) override;
    QString uploadingDir() override;
    QString cacheDir() override;
    bool deleteIfMoveToExclusion() override;
    QStringList deletingExcludedPaths() override;
    qint32 getCachedSnapshotCursor() override;
    void setQbackupStatus(const QString& status) override;
    QVariantMap getBackupInfo(const QString& status) override;
    void replaceBackupInfo(const QVariantMap& info, const QString& status) override;
    std::optional<QStringList> allPathsInSync() override;
    void willSnapshotFileAtPath(const QString& rootPath) override;
    void localSnapshotFinished() override;
    QVariantList getBackupSets() override;

    void syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation* operation) override;

    // Writes the engine's remote snapshot to the cache database when it is
    // not complete yet (start-up).
    void importRemoteSnapshotToDB();
    // Writes the cache rows still held back; they follow finished operations
    // in batches, a moment later.
    void writeHeldSnapshotRows();

    // How long remoteSnapshot() waits for the engine to hold a snapshot.
    static constexpr std::chrono::seconds kRemoteSnapshotWaitLimit{10};
    static constexpr std::chrono::milliseconds kRemoteSnapshotRetryPause{1000};
    // How often a cached snapshot that reads as complete is tried before giving up.
    static constexpr int kCachedSnapshotLoadAttempts = 3;
    static constexpr std::chrono::milliseconds kCachedSnapshotRetryPause{500};
    // Cache rows of finished operations are written together: this many at
    // most, and at the latest this long after the first of them finished.
    static constexpr int kSnapshotRowsPerTransaction = 500;
    static constexpr std::chrono::milliseconds kSnapshotRowsDelay{500};

    // The cache folder the engine and clients are given.
    static QString cacheDirPath();
    // A new backup session id: the time in seconds since 1970, six decimals.
    static QString newSessionId();

private:
    std::shared_ptr<QBackupEngine> engine() const;
    void installExclusions();
    void removeOldSnapshotFile();
    // Until the engine holds a remote snapshot, reports the server unreachable and tries again
    // after growing pauses; false when start-up was cancelled meanwhile.
    bool waitForTrustedServer();
    void observeNotifications();
    void observeServerTrust();
    // Sets or lifts one hold, then pauses or resumes the status and the engine as the holds
    // now stand; logs the line when the hold changed.
    void changeHold(BackupHolds::Hold hold, bool held, const char* logLine = nullptr);
    void changeWindowHold(const QString& window, bool held);
    // Shows the paused status and its holds while anything holds; false while nothing does.
    bool showHeldStatusLocked();
    void showHeldStatus();
    void postPathNotification(const QString& name, const QString& path);
    void joinRepeatedPasses(const QString& localSyncPath);
    // Follows the file-system events of exactly the stored backup sets.
    void watchBackupSets();
    bool isBackupSet(const QString& path) const;
    void removeTemporaryFiles();
    // Brings the cache database in line with a finished operation; on the
    // snapshot queue.
    void updateRemoteSnapshotForOperation(const QVSyncOperation& operation);
    void updateAfterSuccessfulDelete(const QVSyncOperation& operation);
    void forgetItemsMovedAside(const QVSyncOperation& operation);
    // A pass that ended, completed or incomplete by the engine's count, is
    // completed only when no item of the sets is left unsent.
    QString passEndStatus();
    // Writes the held cache rows a moment from now, once; on the snapshot queue.
    void scheduleHeldRowsWrite();
    void emptyFolderInSnapshot(const QString& folder);
    void addRemoteItem(const QString& remotePath, int rowChange);
    // The engine's remote-snapshot attributes of a path; none when it does not hold the item.
    std::optional<QVariantMap> snapshotAttributes(const QString& path) const;
    // Hands a new operation to the engine; nothing without an engine.
    void schedule(qint32 type, qint32 direction, const QString& path, const QString& additionalPath = QString(),
                  const QVariantMap& options = QVariantMap(), const std::shared_ptr<QVSyncOperation>& after = nullptr);

    QNeoBackupDConfig& m_config;
    Dependencies m_dependencies;
    QBackupStatusStore m_status;
    UnsentItems m_unsent;
    std::unique_ptr<RemoteSnapshotDatabase> m_snapshotDatabase;
    std::unique_ptr<MissingPathMonitor> m_monitor;
    std::unique_ptr<BackupPass> m_pass;
    std::unique_ptr<EventSessionRecorder> m_eventSessions;
    bool m_heldRowsWriteScheduled = false;   // on m_snapshotQueue only
    platform::DispatchQueue m_snapshotQueue{QStringLiteral("com.veltranic.qbackupd-remotesnapaccess")};
    mutable QMutex m_mutex;
    std::shared_ptr<QBackupEngine> m_engine;   // guarded by m_mutex
    bool m_startUpCancelled = false;           // guarded by m_mutex
    QWaitCondition m_startUpCancelledChanged;
    QStringList m_temporaryFiles;              // guarded by m_mutex
    QString m_cachedSnapshotFilepath;          // set before start-up, then read-only
    std::atomic<bool> m_checkForDeletedDone{false};
    std::atomic<bool> m_checkForTaskDone{false};
    // Set by tryTostart before it reads the sets it hands to the passes.
    std::atomic<bool> m_passesStarted{false};
    BackupHolds m_holds;
    // Lifts the hold of a window whose program left the bus without lifting it.
    WindowHolders m_windowHolders{[this](const QString& window) { changeWindowHold(window, false); }};
    // Makes each change of a hold and its effect on the engine one step.
    std::mutex m_holdsChange;
    std::atomic<bool> m_debugLog{false};
    std::atomic<bool> m_observing{false};
    QList<quint64> m_distributedObservers;   // main thread only
    QList<quint64> m_localObservers;         // guarded by m_mutex
    // Saves made for the engine without holding it up; last, so that its
    // destruction waits for a save in progress before the rest goes.
    platform::DispatchQueue m_saveQueue{QStringLiteral("com.veltranic.qbackupd-settings")};
};
