#pragma once

#include "core/client/QVSyncClientDelegate.h"
#include "interfaces/BackupContract.h"
#include "interfaces/qrestore_xpcProtocol.h"
#include "services/common/RemoteSnapshotDatabase.h"
#include "services/restore/QRestoreEngine.h"
#include "services/restore/QRestoreStatusStore.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"

#include <QMutex>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QNeoRestoreConfig;

// The restore service: the one service object of the process, shared by every
// client, with one engine (behind QRestoreEngine) over the backup's remote
// snapshot. It restores, downloads, deletes and undeletes files and versions
// by handing operations to the engine, announces each operation's start and
// end, keeps its own copy of the remote snapshot and removes what it deleted
// from the backup service's cached snapshot database, and reports its status.
//
// It writes files only below the folder a client names, under a name that is
// free there (a file in the way is kept, the restored one gets the engine's
// keep-both name), and through the engine's temporary file and rename.
//
// Bus calls arrive on the main thread, start-up runs on a worker thread, the
// engine reports from its own threads. The engine pointer is set once by
// start-up and read under a lock; the snapshot copy is touched only on its
// serial queue; the status store and the configuration lock themselves.
class qrestore_xpc : public qrestore_xpcProtocol, public QVSyncClientDelegate {
public:
    // How long a client waits for the engine's snapshot in remoteSnapshot(), and how often it looks.
    static constexpr std::chrono::seconds kRemoteSnapshotWaitLimit{10};
    static constexpr std::chrono::milliseconds kRemoteSnapshotRetryPause{1000};
    // Start-up's pause between loads of the remote snapshot while none could be had.
    static constexpr std::chrono::milliseconds kStartUpRetryPause{5000};

    struct Dependencies {
        // Builds the engine at start-up; none (no engine) when it is not plugged in.
        std::function<std::unique_ptr<QRestoreEngine>(QNeoRestoreConfig&, QVSyncClientDelegate&)> makeEngine;
        // Posts a notification to every process of the user.
        std::function<void(const QString& name, const QVariantMap& userInfo)> postDistributed;
        // The last step of close(): ends the process.
        std::function<void()> exitProcess;
    };

    qrestore_xpc(QNeoRestoreConfig& config, Dependencies dependencies);
    ~qrestore_xpc() override;

    // The start-up sequence; run once, on a worker thread.
    void startService();
    // Ends start-up's waits (now, or as soon as the engine exists): the process is ending.
    void cancelStartUpWaits();
    // Ends the engine (its watches, polls and operations) while the process
    // still holds its bus name, so a service started after close() never runs
    // beside it; the destructor calls it too.
    void endEngine();

    void servicesReachabilityNotificationHandler(const QString& notificationName);
    bool maintenance() const { return m_maintenance; }
    bool checkForTaskDone() const { return m_checkForTaskDone; }
    QRestoreStatusStore& statusStore() { return m_status; }
    QString cachedSnapshotFilepath() const { return m_cachedSnapshotFilepath; }
    QString cachedSnapshotDatabasePath() const { return m_cachedSnapshotFilepath + backupcontract::kDatabaseSuffix; }
    // The cache folder the engine and clients are given; not created here.
    static QString cacheDirPath();
    // The attributes of a path in the service's own copy of the remote snapshot.
    std::optional<QVariantMap> remoteSnapshotAttributes(const QString& path);
    // The operation as the notifications and allPendingOperations() carry it.
    static QVariantMap operationDictionary(const QVSyncOperation& operation);

    // qrestore_xpcProtocol
    void setPasswd(const QString& password) override;
    void close() override;
    void cleanTmp() override;
    void downloadFile(const QString& path, const QString& directory) override;
    void restoreVersion(const QString& versionPath, const QString& directory,
                        const QString& originalFileName) override;
    void deleteFile(const QString& path, const QStringList& versionPaths) override;
    void deleteFileAndAllVersion(const QString& path) override;
    void restoreFile(const QString& path) override;
    void remoteFileInfo(const QString& path, Reply<QVariantMap> reply) override;
    QVariantMap attributeOfUploadingFile(const QString& path) override;
    bool isLocalPathExcluded(const QString& path, bool* isBasePathOfExclusion) override;
    bool isRemotePathExcluded(const QString& path, bool* isBasePathOfExclusion) override;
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
    void unmarkDeletedFile(const QString& path, const QString& original) override;
    void remoteSnapshot(Reply<QString> reply) override;
    void refreshConfig() override;
    void getBackupStatus(Reply<QVariantMap> reply) override;

    // QVSyncClientDelegate
    qint32 syncClientShouldHandleConflictWithOperation(QVSyncClient*, QVSyncOperation*) override;
    void syncClientDidStartOperation(QVSyncClient*, QVSyncOperation* operation) override;
    void syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation* operation) override;
    void remoteSnapshotChanged(const QVariantList& updates) override;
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

private:
    std::shared_ptr<QRestoreEngine> engine() const;
    void observeNotifications();
    // Loads the remote snapshot until the engine holds one; false when start-up was cancelled.
    bool waitForRemoteSnapshot(QRestoreEngine& engine);
    // False when the pause was cut short by cancelStartUpWaits().
    bool pauseStartUp(std::chrono::milliseconds pause);
    void post(const QString& name, const QVariantMap& userInfo);
    void registerTemporaryFile(const QString& path);
    void removeTemporaryFiles();

    // Hands a new operation to the engine and gives it back; nothing without an engine.
    std::shared_ptr<QVSyncOperation> schedule(qint32 type, qint32 direction, const QString& path,
                                              const QString& additionalPath = QString(),
                                              const QVariantMap& options = QVariantMap(),
                                              const std::shared_ptr<QVSyncOperation>& after = nullptr);
    // Where a download of `name` into the client's folder goes: a free name there, or nothing
    // (logged) when the folder or the name could lead the write elsewhere.
    std::optional<QString> restoreDestination(const QString& directory, const QString& name);

    // Snapshot bookkeeping after a finished delete; on the snapshot queue.
    void updateAfterDelete(const QVSyncOperation& operation);
    void emptyFolder(const QString& folder);
    std::optional<QVariantMap> snapshotAttributes(const QString& path) const;

    QNeoRestoreConfig& m_config;
    Dependencies m_dependencies;
    QRestoreStatusStore m_status;
    const QString m_cachedSnapshotFilepath;
    RemoteSnapshotDatabase m_snapshotDatabase;
    // The service's copy of the engine's remote snapshot, read and changed only on m_snapshotQueue.
    std::unique_ptr<DirSnapshot> m_remoteSnapshot;
    platform::DispatchQueue m_snapshotQueue{QStringLiteral("com.veltranic.qbackupd-remotesnapaccess")};
    mutable QMutex m_mutex;
    std::shared_ptr<QRestoreEngine> m_engine;   // guarded by m_mutex
    QStringList m_temporaryFiles;               // guarded by m_mutex
    std::mutex m_startUpMutex;
    std::condition_variable m_startUpCondition;
    bool m_startUpCancelled = false;            // guarded by m_startUpMutex
    std::atomic<bool> m_checkForTaskDone{false};
    std::atomic<bool> m_maintenance{false};
    QList<platform::NotificationCenter::ObserverToken> m_observers;   // guarded by m_mutex
};
