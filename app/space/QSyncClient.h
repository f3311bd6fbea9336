#pragma once

#include "app/space/QSyncFolderTable.h"

#include "interfaces/qsync_xpcProtocol.h"
#include "platform/bus/DistributedNotificationCenter.h"

#include <QMutex>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class DirSnapshot;
class QDBusServiceWatcher;

// The tray application's one client of the sync service: the calls of its
// bus interface, the table of sync folders (QSyncFolderTable) and the last
// answers worth keeping (the cache and uploading folders, the status, the
// remote snapshot).
//
// Blocking calls wait at most callTimeout (the snapshot at most
// snapshotTimeout, as the service may wait for its tree) and then give no
// answer (std::nullopt, empty, PathState::Unknown); they belong on worker
// threads, and a call on the UI thread still never waits longer than the
// limit. One-way calls return at once. The service may go away at any time:
// its bus name is watched, serviceGone() is emitted, and the next call
// connects again (the bus starts the service) instead of staying dead.
//
// The remote snapshot is loaded once and then kept current: each change list
// the service announces is applied to it, and a service start drops it so the
// next request loads it afresh. Handed-out snapshots are never changed
// (a change makes a new one), so readers need no lock.
//
// Thread-safe. Create it on the main thread (notifications arrive there).
class QSyncClient : public QObject {
    Q_OBJECT
public:
    // The state of a local path, as the badges show it.
    enum class PathState { Unknown = 0, Synced = 1, Pending = 2, Error = 3 };

    struct Options {
        std::chrono::milliseconds callTimeout{3000};
        std::chrono::milliseconds snapshotTimeout{60000};
        // The bus name watched for the service's end; empty: not watched.
        QString serviceName = QString::fromLatin1(qsync_xpcProtocol::kBusName);
    };

    QSyncClient(std::shared_ptr<qsync_xpcProtocol> service, Options options, QObject* parent = nullptr);
    // The sync service on the session bus with the default limits.
    explicit QSyncClient(QObject* parent = nullptr);
    ~QSyncClient() override;

    // ---- Connection ---------------------------------------------------------------
    // Reads the sync-folder table (forgetting the folder paths); true once
    // the service answered. Does nothing while connected.
    bool connect();
    bool isConnected() const;
    // Asks the service to end (it saves its state); the next call starts it again.
    void close();
    // Forgets the connection without telling the service.
    void disconnect();

    // ---- Sync folders -------------------------------------------------------------
    const QSyncFolderTable& folderTable() const { return m_table; }
    QVariantMap allPathsInSync() const { return m_table.allPathsInSync(); }
    std::optional<QString> localSyncPathOfRemotePath(const QString& remotePath);
    std::optional<QString> remotePathOfLocalSyncPath(const QString& localPath);

    // ---- Blocking queries (worker threads) ------------------------------------------
    std::optional<QVariantMap> remoteFileInfo(const QString& remotePath);
    std::optional<QVariantList> contentOfDirectoryAtPath(const QString& remotePath, bool onlyFile, bool recursive);
    std::optional<QVariantList> directoriesNotInSyncAtRemoteDirecory(const QString& remotePath);
    std::optional<qint64> countDirectoriesAtPath(const QString& remotePath);
    bool isRemotePathExcluded(const QString& remotePath, bool* isBasePathOfExclusion = nullptr);
    bool isLocalPathExcluded(const QString& localPath, bool* isBasePathOfExclusion = nullptr);
    PathState pendingOperationOnPath(const QString& localPath);
    std::optional<QString> linkForSharingFile(const QString& remotePath, bool isDirectory);
    bool sendSharingFileByEmail(const QString& remotePath, bool isDirectory, const QStringList& emails);
    std::shared_ptr<const DirSnapshot> remoteSnapshot();
    QString cacheDir();
    QString uploadingDir();
    std::optional<QVariantMap> getSyncStatus();
    std::optional<QVariantMap> getSyncStatusForMenuBar();
    // The last status answered by either status call.
    std::optional<QVariantMap> syncStatus() const;

    // ---- One-way calls --------------------------------------------------------------
    void addSyncPath(const QString& remotePath, const QString& localPath);
    void removeSyncPath(const QString& remotePath);
    void excludeSyncPath(const QString& path);
    void includeSyncPath(const QString& path);
    void moveLocalFile(const QString& localPath, const QString& remoteDestination);
    void copyLocalFile(const QString& localPath, const QString& remoteDestination);
    void cacheFile(const QString& remotePath, const QVariantMap& options);
    void deleteFile(const QString& remotePath, bool trash);
    void renameFile(const QString& remotePath, const QString& newRemotePath);
    void restoreFile(const QString& remotePath);
    void downloadFile(const QString& remotePath, const QString& localFolder);
    void syncPath(const QString& remotePath);
    void pauseUploadingFSEvent();
    void resumeUploadingFSEvent();
    void pauseFSEventOnPath(const QString& localPath);
    void resumeFSEventOnPath(const QString& localPath);
    void localSnapshotChanged(const QString& localPath);

    // ---- The service's announcements (also called by the observers) -------------------
    void onSyncPathAdded(const QVariantMap& userInfo);
    void onSyncPathRemoved(const QVariantMap& userInfo);
    void onServiceStarted();
    void onRemoteSnapshotUpdated(const QVariantMap& userInfo);

signals:
    // The service's bus name went away while the client was connected.
    void serviceGone();
    // The service announced its start (it answers again).
    void serviceStarted();
    void syncPathsChanged();

private:
    template <typename T>
    std::optional<T> waitForReply(const std::function<void(qsync_xpcProtocol::Reply<T>)>& send,
                                  std::chrono::milliseconds limit) const;
    // Connects when needed; the service to send to.
    qsync_xpcProtocol& connected();
    QString cachedFolder(std::optional<QString> QSyncClient::*field, QString (qsync_xpcProtocol::*ask)());
    std::optional<QVariantMap> statusCall(bool menuBar);
    void onServiceNameLost();

    std::shared_ptr<qsync_xpcProtocol> m_service;
    Options m_options;
    QSyncFolderTable m_table;
    mutable QMutex m_mutex;
    bool m_connected = false;
    bool m_closing = false;
    std::optional<QString> m_cachedCacheDir;
    std::optional<QString> m_cachedUploadingDir;
    std::optional<QVariantMap> m_syncStatus;
    std::shared_ptr<const DirSnapshot> m_snapshot;
    QMutex m_snapshotLoadMutex;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::vector<platform::DistributedNotificationCenter::ObserverToken> m_observers;
};
