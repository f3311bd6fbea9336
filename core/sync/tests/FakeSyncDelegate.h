#pragma once

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVRefusedUploads.h"
#include "core/sync/QVSyncOperation.h"
#include "core/sync/QVSyncOperationQueue.h"
#include "core/sync/QVSyncOperationDelegateBase.h"
#include "platform/fsevents/OwnWriteMarks.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// A small stand-in for the sync client: real work queues and operation
// queue, a remote snapshot under a lock, fresh local scans, an in-memory
// status store, and a record of every report the operations make.
class FakeSyncDelegate : public QVSyncOperationDelegateBase {
public:
    explicit FakeSyncDelegate(bool backupMode);
    ~FakeSyncDelegate() override;

    // Settings a test changes.
    bool backupMode;
    bool restoreType = false;
    bool inLoop = true;
    bool skipScanning = false;
    qint32 conflictAnswer = QVSyncOperation::kConflictModeCancel;
    quint64 chunkSize = 4;
    QString root;                     // the local root; empty: none known
    QHash<QString, double> storedMtimes;
    QHash<QString, QString> storedDigests;
    QList<QPair<QString, QString>> renames;
    QStringList remoteExclusions;
    DirSnapshot remoteSnapshot;

    // What the operations reported.
    mutable std::mutex mutex;
    QStringList events;               // "<callback> <path>"
    QList<double> progress;
    std::function<void(QVSyncOperation*)> onProgress; // runs on the reporting thread
    // Answers whether a transfer may go on (the engine's pause); none: always.
    std::function<bool(QVSyncOperation*)> holdTransfers;
    // Runs inside a local scan (a pass's diff), before the scan's block.
    std::function<void(const QString& path)> onLocalSnapshot;
    // Runs as a pass tells how many children of a kind it made.
    std::function<void()> onSubmitted;
    QHash<QString, QVariantMap> statusInfo;
    QStringList currentStatuses;
    std::vector<QVSyncOperation::Ptr> rescheduled;
    QList<std::tuple<quint64, qint32, qint32>> submitted;
    quint64 failedOperations = 0;     // what the next end of a pass is told
    QVRefusedUploads refused;

    LIFOOperationQueue forward{5}, backward{5}, deletes{5}, checks{5};
    QVSyncOperationQueue queue;
    platform::OwnWriteMarks marks;
    platform::RecursiveLock lock;

    QStringList eventsNamed(const QString& callback) const;
    // Waits until the operation queue and the work queues are empty.
    bool waitUntilIdle(int milliseconds = 20000);
    // Waits until nothing but the caller holds the operation any more, so the
    // threads that ended it have also finished their end-of-pass work.
    static bool waitUntilReleased(const QVSyncOperation::Ptr& operation, int milliseconds = 20000);
    // Hands the operation to the queue with this delegate and the server.
    void schedule(const QVSyncOperation::Ptr& operation, const std::shared_ptr<QSSServer>& server);
    // What an engine that ends does: lets its operations go, cancels them
    // and waits until none is inside it; false when one still was at the limit.
    bool endOperations(std::chrono::milliseconds limit);

    // _QVSyncOperationDelegate, where the neutral answers do not do
    LIFOOperationQueue* queueForDownload() override { return &backward; }
    LIFOOperationQueue* queueForUpload() override { return &forward; }
    LIFOOperationQueue* queueForUploadCheck() override { return &checks; }
    LIFOOperationQueue* queueForDelete() override { return &deletes; }
    void didStartOperation(QVSyncOperation* operation) override;
    void aboutToStartOperation(QVSyncOperation* operation) override;
    qint32 operationShouldHandleConflict(QVSyncOperation* operation) override;
    void didCompleteOperation(QVSyncOperation* operation) override;
    void submittedOperation(QVSyncOperation* operation) override;
    void didSolvedConflictOnOperation(QVSyncOperation* operation) override;
    void operationTransferDidProgressAt(QVSyncOperation* operation, double percent, double remain,
                                        double chunkTime) override;
    QString operationForBackupOrSync() override;
    void submittedOperations(quint64 count, qint32 direction, qint32 type) override;
    quint64 preferredChunkSize(QVSyncOperation*) override { return chunkSize; }
    bool waitWhileTransfersHeld(QVSyncOperation* operation) override
    {
        return !holdTransfers || holdTransfers(operation);
    }
    quint64 takeFailedOperationCount() override { return std::exchange(failedOperations, 0); }
    QVRefusedUploads* refusedUploads() override { return &refused; }
    QString alternativeFilename(const QString& path, qint32 iteration) override;
    QStringList remoteExclusionsPaths() override { return remoteExclusions; }
    void performBlockWithRemoteSnapshot(const SnapshotBlock& block) override;
    void performBlockWithLocalSnapshot(const QString& path, const SnapshotBlock& block) override;
    void performBlockWithFullLocalSnapshot(const QString& path, const SnapshotBlock& block) override;
    double mtimeOfFile(const QString& path) override { return storedMtimes.value(path); }
    QString digestOfFile(const QString& path) override { return storedDigests.value(path); }
    QVSyncOperationQueue* operationQueue() override { return &queue; }
    void removeFSEventStreamOnPath(const QString& path) override { record("removeStream", path); }
    void addFSEventStreamOnPath(const QString& path) override { record("addStream", path); }
    bool operationForBackupType() override { return restoreType; }
    bool startBackupLoop() override { return inLoop; }
    bool skipScan() override { return skipScanning; }
    void scheduleSync(const QVSyncOperation::Ptr& operation) override;
    QList<QPair<QString, QString>> takeRenamedPaths() override;
    QString localRootForPath(const QString&) override { return root; }
    platform::OwnWriteMarks* ownWriteMarks() override { return &marks; }
    platform::RecursiveLock& clientLock() override { return lock; }
    void setQbackupStatus(const QString& status) override;
    QVariantMap getBackupInfo(const QString& status) override;
    void replaceBackupInfo(const QVariantMap& info, const QString& status) override;
    void setQSyncStatus(const QString& status) override { setQbackupStatus(status); }
    QVariantMap getSyncInfo(const QString& status) override { return getBackupInfo(status); }
    void replaceSyncInfo(const QVariantMap& info, const QString& status) override { replaceBackupInfo(info, status); }

private:
    void record(const QString& callback, const QString& path);
    std::recursive_mutex m_remoteLock;
};
