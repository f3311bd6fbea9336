#pragma once

#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DirSnapshot;
class QSyncEngine;
class QVSyncOperation;
class RemoteSnapshotCache;
class SyncMoveIn;

// What the sync service does with the engine's reports of its operations: it
// tells the other processes (submitted batches, starts, completions, used
// space), keeps the cached rows of the remote snapshot and the engine's
// modification times in step with every operation that succeeded, runs the
// held-back upload of a first pass, and finishes what was moved in through
// the uploading folder.
//
// The engine has brought its own remote snapshot in line with an operation
// before it reports the end; the rows are written from that snapshot. They
// follow the change list as well (with its cursor); the rows written here
// only bring forward what the next change list writes again.
//
// Thread-safe: the engine reports from its own threads; the snapshot and the
// cache are reached only through `withRemoteSnapshot`.
class OperationBookkeeping {
public:
    // The engine's remote snapshot (none before it holds one), read only, and
    // the service's cache, whose rows are written only while they are those
    // of the snapshot (`cacheIsCurrent`).
    struct SnapshotRows {
        const DirSnapshot* snapshot = nullptr;
        RemoteSnapshotCache* cache = nullptr;
        bool cacheIsCurrent = false;
    };

    struct Dependencies {
        std::function<std::shared_ptr<QSyncEngine>()> engine;
        // Runs the block with the engine's snapshot held and on the cache's queue, and waits for it.
        std::function<void(const std::function<void(SnapshotRows&)>& block)> withRemoteSnapshot;
        std::function<std::optional<QString>(const QString& remotePath)> localPathOfRemoteSyncPath;
        std::function<void(const std::shared_ptr<QVSyncOperation>& operation)> schedule;
        std::function<void(const QString& name, const QVariantMap& userInfo)> post;
        // A transfer of this local path succeeded: its folder's first pass is over for it.
        std::function<void(const QString& localPath)> transferred;
        // A download of this remote path succeeded (or found nothing to fetch).
        std::function<void(const QString& remotePath)> fetched;
        // Where the remote files that no sync folder holds are cached.
        QString cacheFolder;
        SyncMoveIn* moveIn = nullptr;
    };

    explicit OperationBookkeeping(Dependencies dependencies);

    // The operation as other processes see it.
    static QVariantMap operationInfo(const QVSyncOperation& operation);
    static QVariantMap submittedOperationsInfo(quint64 count, qint32 direction, qint32 type);

    // Only batches of transfers are announced.
    void submittedOperations(quint64 count, qint32 direction, qint32 type);
    void startedOperation(const QVSyncOperation& operation);
    // The bookkeeping comes before the notification, so a listener that asks
    // the service at once sees the new state.
    void completedOperation(QVSyncOperation& operation);

    // The upload of a first pass waits until the download before it
    // succeeded. The download is held weakly: one the engine drops
    // unfinished (a repeat of a waiting one) takes its upload with it, and an
    // operation made later at its address never matches it. A download that
    // failed hands its upload on to the next download of the same folder
    // that succeeds (its repeat), so that what was made here while the
    // service was stopped still goes up.
    void holdUploadUntil(const std::shared_ptr<QVSyncOperation>& download, std::shared_ptr<QVSyncOperation> upload);

private:
    // A folder's download pass: its remote and its local path.
    struct Pass {
        QString remotePath;
        QString localPath;
        bool operator==(const Pass&) const = default;
    };
    static std::optional<Pass> passOf(const QVSyncOperation& operation);
    void holdUploadUntilPassOf(const QVSyncOperation& download, std::shared_ptr<QVSyncOperation> upload);
    std::shared_ptr<QVSyncOperation> takeUploadHeldFor(const QVSyncOperation& download);
    // The cached rows and the engine's times after a successful operation.
    void recordCompletedOperation(QVSyncOperation& operation, const QString& keyPath);
    void recordDelete(QVSyncOperation& operation);
    // The engine's times at and below the removed item, unless a file is here at its place.
    void forgetTimesOfRemoved(const QString& remotePath);
    void recordMove(const QString& from, const QString& to);
    void recordCreatedFolder(const QString& remotePath);
    // Writes the row of the item as the engine's snapshot holds it; returns its attributes there.
    QVariantMap writeItemRow(const QString& remotePath, qint32 type);
    void recordTransfer(const QVSyncOperation& operation, const QString& keyPath);
    void downloadRestoredParent(const QVSyncOperation& operation);
    // On the snapshot queue: type 1 or 4 writes the row of the path and returns the snapshot's
    // attributes of it, type 3 deletes its rows.
    static QVariantMap updateSnapshotTable(SnapshotRows& rows, const QString& remotePath, qint32 type);
    // The record of `localPath`, from the file that was sent or fetched (`file`).
    void storeUploadMtime(const QString& localPath, const QString& file, const QVariantMap& attributes, bool transferred);
    void post(const QString& name, const QVariantMap& userInfo = QVariantMap());

    struct HeldUpload {
        std::weak_ptr<QVSyncOperation> download;
        std::shared_ptr<QVSyncOperation> upload;
        // Set once the download failed: the pass whose next success lets the upload go.
        std::optional<Pass> pass;
    };

    const Dependencies m_dependencies;
    QMutex m_mutex;
    std::vector<HeldUpload> m_uploadsAfterDownload;   // guarded by m_mutex
};
