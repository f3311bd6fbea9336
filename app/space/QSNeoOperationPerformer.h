#pragma once

#include "app/space/QSNeoItemIcons.h"
#include "app/space/QSNeoItemOperation.h"
#include "app/space/QSyncClient.h"

#include "platform/bus/DistributedNotificationCenter.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>

#include <functional>
#include <optional>

class QSNeoSpaceSharedConfig;

// The one worker through which the tray application changes file-space
// items: every view and command calls it with remote paths.
//
// The local-copy rule: a remote path inside a sync folder and not excluded
// uses its synced copy; any other uses its cache copy, the remote path below
// the sync service's cache folder. Either is confined: a remote path that is
// not plain, or whose way passes a link, has no local copy.
//
// Items in synced folders are changed in place (with the service's file
// events paused around the change, then a rescan of the folder); items
// elsewhere are staged in the service's uploading folder with the two tags
// the service reads, or changed through the service's calls.
//
// The service's operation announcements are followed up here (a fetched file
// opened, local copies and thumbnails moved or removed) and passed on as the
// signals below, on the main thread. A service that went away is started
// again; only when it cannot be reached is the user told, once, and the
// application keeps running.
//
// Every operation but the notification handlers may wait for the sync
// service (each wait bounded, see QSyncClient): call them from worker threads.
class QSNeoOperationPerformer : public QObject {
    Q_OBJECT
public:
    // The keys of the options a fetch-then-open request carries; the service
    // hands them back with the finished download.
    static inline const QString kSpaceOperationKey = QStringLiteral("kQVSpaceOperation");
    static inline const QString kSpaceOperationOpen = QStringLiteral("open");
    static inline const QString kFileToOpenKey = QStringLiteral("kQVSpaceFileToOpen");
    static inline const QString kOpenWithKey = QStringLiteral("kQVSpaceOpenWith");
    static inline const QString kServiceGoneMessage = QStringLiteral("Unable to find Quarn Space Helper");

    // What the performer reaches outside the sync service; tests give fakes.
    struct Dependencies {
        // Opens a local file with the desktop's default application, or the named one.
        std::function<bool(const QString& localPath, const QString& application)> openFile;
        // Moves a local item to the user's Trash.
        std::function<bool(const QString& localPath)> moveToTrash;
        // Tells the user that the service cannot be reached.
        std::function<void(const QString& message)> showAlert;
    };
    static Dependencies desktopDependencies();

    QSNeoOperationPerformer(QSyncClient& client, QSNeoSpaceSharedConfig& config,
                            Dependencies dependencies = desktopDependencies(), QObject* parent = nullptr);
    ~QSNeoOperationPerformer() override;

    // ---- The local-copy rule ------------------------------------------------------------
    std::optional<QString> localPathForRemotePath(const QString& remotePath);
    bool isRemotePathSynced(const QString& remotePath);
    // The cache copy, whether or not the item is synced.
    std::optional<QString> cachePathForRemotePath(const QString& remotePath);
    std::optional<QString> thumbnailPathForRemotePath(const QString& remotePath);

    // What the item's icon shows: its kind, sync state and pending operation.
    QSNeoItemIcons::ItemState itemState(const QString& remotePath);

    // ---- Item changes --------------------------------------------------------------------
    // Opens the local copy when it is as new as the server's, else has the
    // service fetch it into the cache and opens it once it is there.
    void openItem(const QString& remotePath, const QString& application = QString());
    void createFolder(const QString& remotePath);
    void copyItemsIntoSpace(const QString& remoteFolder, const QString& localSource);
    void deleteItems(const QString& remotePath, bool trash);
    void renameItem(const QString& oldRemotePath, const QString& newRemotePath);
    void downloadItem(const QString& remotePath, const QString& localFolder);
    // The service's listing; listing another folder than last time emits listedFolderChanged().
    std::optional<QVariantList> contentOfDirectoryAtPath(const QString& remoteFolder, bool onlyFile, bool recursive);

    // ---- The cache ------------------------------------------------------------------------
    quint64 cacheSize();
    // Removes the oldest cached files until the cache is within its limit.
    void trimCache();

    // ---- The service's announcements (also called by the observers) ------------------------
    void onOperationStarted(const QVariantMap& userInfo);
    void onOperationCompleted(const QVariantMap& userInfo);
    void onRemoteSnapshotChanged(const QVariantMap& userInfo);
    // The service went away: try once to reach it again, else tell the user.
    void onServiceGone();

signals:
    // Paths inside a package name the package (as the browser shows it).
    void operationStarted(const QSNeoItemOperation& operation);
    void operationCompleted(const QSNeoItemOperation& operation);
    void remoteSnapshotUpdated(const QVariantList& updates);
    // A folder other than the last one was listed: preview work for the old one can go.
    void listedFolderChanged(const QString& remoteFolder);
    // The service could not be reached after it went away.
    void serviceUnavailable();

private:
    // Where an item that is not synced is staged: the uploading folder, tagged.
    bool stage(const QString& stagedPath, const QString& remoteFolder, const QString& originalPath,
               const std::function<bool(const QString& stagedPath)>& make);
    void inSyncedFolder(const QString& localFolder, const std::function<void()>& change);
    void followUpCompletion(const QSNeoItemOperation& operation);
    void openFetchedFile(const QSNeoItemOperation& operation);
    void moveLocalCopies(const QString& from, const QString& to);
    void removeLocalCopies(const QString& remotePath);
    bool openChecked(const QString& localPath, const QString& application);
    static QSNeoItemOperation shownOnPackage(QSNeoItemOperation operation);

    QSyncClient& m_client;
    QSNeoSpaceSharedConfig& m_config;
    Dependencies m_dependencies;
    QMutex m_listingMutex;
    std::optional<QString> m_lastRequestedPath;
    bool m_alertShown = false;
    // The performer's own background work, finished before it goes.
    QThreadPool m_workers;
    std::vector<platform::DistributedNotificationCenter::ObserverToken> m_observers;
};
