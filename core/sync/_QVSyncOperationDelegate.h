#pragma once

#include "platform/dispatch/RecursiveLock.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class DirSnapshot;
class LIFOOperationQueue;
class QVSyncOperation;
class QVRefusedUploads;
class QVSyncOperationQueue;

namespace platform {
class OwnWriteMarks;
}

// What a sync operation needs of the engine that owns and drives it (the
// sync client): its work queues, its snapshots, its exclusions, its settings
// and the status information of its service. Every operation reports its
// start, progress, conflicts and end here.
//
// The engine sets itself as the delegate of every operation it schedules and
// outlives them. Every method may be called from any thread (work-queue
// workers, network threads, the sub-operation loop), so an implementation
// must be safe for that.
class _QVSyncOperationDelegate {
public:
    using SnapshotBlock = std::function<void(DirSnapshot* snapshot)>;

    virtual ~_QVSyncOperationDelegate() = default;

    // The work queues: backward (downloads, local folders, undelete), forward
    // (uploads, remote folders, renames, restores) and delete.
    virtual LIFOOperationQueue* queueForDownload() = 0;
    virtual LIFOOperationQueue* queueForUpload() = 0;
    virtual LIFOOperationQueue* queueForDelete() = 0;

    virtual void didStartOperation(QVSyncOperation* operation) = 0;
    // Sent by start() before the work is dispatched; the engine may cancel
    // the operation here (its exclusion veto).
    virtual void aboutToStartOperation(QVSyncOperation* operation) = 0;
    // A conflict mode (see QVSyncOperation); never kConflictModeAsk.
    virtual qint32 operationShouldHandleConflict(QVSyncOperation* operation) = 0;
    virtual void didCompleteOperation(QVSyncOperation* operation) = 0;
    // How many operations failed (not cancelled) since the last call; the
    // end of a pass asks, so a pass with failures is not reported completed.
    virtual quint64 takeFailedOperationCount() { return 0; }
    // The files the server refused for good, set aside until they change;
    // null when the engine keeps none (a refused file is then sent every time).
    virtual QVRefusedUploads* refusedUploads() { return nullptr; }
    // Blocks while the engine holds back new transfers in the operation's
    // direction (a pause, an outage); false once the operation is cancelled.
    // A pass asks before it makes each transfer, an upload before each chunk.
    virtual bool waitWhileTransfersHeld(QVSyncOperation* /*operation*/) { return true; }
    virtual void submittedOperation(QVSyncOperation* operation) = 0;
    virtual void didSolvedConflictOnOperation(QVSyncOperation* operation) = 0;
    // percent 0..100, remaining and per-chunk seconds.
    virtual void operationTransferDidProgressAt(QVSyncOperation* operation, double percent, double remain,
                                                double chunkTime) = 0;
    // "backup" or "sync".
    virtual QString operationForBackupOrSync() = 0;
    virtual void submittedOperations(quint64 count, qint32 direction, qint32 type) = 0;
    virtual quint64 preferredChunkSize(QVSyncOperation* operation) = 0;
    // The n-th keep-both candidate for a path ("a.txt" -> "a n.txt").
    virtual QString alternativeFilename(const QString& path, qint32 iteration) = 0;
    virtual QStringList localExclusionsPaths() = 0;
    virtual QStringList remoteExclusionsPaths() = 0;
    virtual bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) = 0;
    virtual bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) = 0;
    // Runs the block with the cached remote snapshot, serialised with every
    // other use of it; the block runs before the call returns.
    virtual void performBlockWithRemoteSnapshot(const SnapshotBlock& block) = 0;
    // Runs the block with a fresh scan of the local folder.
    virtual void performBlockWithLocalSnapshot(const QString& path, const SnapshotBlock& block) = 0;
    // Runs the block with the cached full local snapshot that contains the path.
    virtual void performBlockWithFullLocalSnapshot(const QString& path, const SnapshotBlock& block) = 0;
    // The modification time stored for a local path (seconds since 1970).
    virtual double mtimeOfFile(const QString& path) = 0;
    virtual QVSyncOperationQueue* operationQueue() = 0;
    virtual void removeFSEventStreamOnPath(const QString& path) = 0;
    virtual void addFSEventStreamOnPath(const QString& path) = 0;

    // Further settings and services of the engine that operations read.

    // True when the engine works for the restore service.
    virtual bool operationForBackupType() = 0;
    // True while the backup pass loops (no event stream is added then).
    virtual bool startBackupLoop() = 0;
    // True when the backup pass asks for no scanning status.
    virtual bool skipScan() = 0;
    // Schedules a new top-level operation (a fresh download after a failed write).
    virtual void scheduleSync(const std::shared_ptr<QVSyncOperation>& operation) = 0;
    // Takes every recorded local rename (old path, new path) and forgets them.
    virtual QList<QPair<QString, QString>> takeRenamedPaths() = 0;
    // The sync or restore root that holds a local path; empty when none is
    // known. Writes that come from the server stay below it.
    virtual QString localRootForPath(const QString& localPath) = 0;
    // Paths the engine writes itself, so its own writes do not come back as
    // file-system events; null when nobody watches.
    virtual platform::OwnWriteMarks* ownWriteMarks() = 0;

    // The engine's recursive lock: every read-copy-modify-replace of status
    // information runs under it, so no concurrent update is lost.
    virtual platform::RecursiveLock& clientLock() = 0;

    // The service's status store: one info dictionary per status key, and
    // the current status. Backup mode uses the first three, sync mode the others.
    virtual void setQbackupStatus(const QString& status) = 0;
    virtual QVariantMap getBackupInfo(const QString& status) = 0;
    virtual void replaceBackupInfo(const QVariantMap& info, const QString& status) = 0;
    virtual void setQSyncStatus(const QString& status) = 0;
    virtual QVariantMap getSyncInfo(const QString& status) = 0;
    virtual void replaceSyncInfo(const QVariantMap& info, const QString& status) = 0;
};
