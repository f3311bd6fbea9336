#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <memory>

class DirSnapshot;
class QVSyncOperation;

// What the backup service asks of its sync engine, in one small seam: the
// service is written against this, the engine (the sync client in backup
// mode) is plugged in behind it, and tests give a fake.
class QBackupEngine {
public:
    virtual ~QBackupEngine() = default;

    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual bool isSuspended() const = 0;
    virtual quint64 preferredChunkSize() const = 0;
    virtual void setDebugLog(bool debugLog) = 0;
    virtual void setUploadMaxParallel(qint64 count) = 0;
    // Whether the next backup set may trust its last scan.
    virtual void setSkipScan(bool skip) = 0;
    // Waits at most `timeout` for the engine's queue to empty; true when it did.
    virtual bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout) = 0;
    // Cancels the operations and waits for them to end; none reports afterwards.
    virtual void endOperations() = 0;

    // Hands an operation to the engine's queues (dropped when an identical one is pending).
    virtual void scheduleSync(const std::shared_ptr<QVSyncOperation>& operation) = 0;
    // Cancels the pending operation of a path, if any.
    virtual void cancelOperationForPath(const QString& path) = 0;
    // Each pending operation as a dictionary of its properties, in queue order.
    virtual QVariantList allPendingOperations() const = 0;

    virtual void addLocalExclusionPath(const QString& path) = 0;
    virtual void addRemoteExclusionPath(const QString& path) = 0;
    virtual void removeLocalExclusionPath(const QString& path) = 0;
    virtual void removeRemoteExclusionPath(const QString& path) = 0;
    virtual bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) = 0;
    virtual bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) = 0;

    // Fetches or loads the remote snapshot; returns once the engine holds one or has tried a
    // few times (it goes on trying in the background).
    virtual void loadRemoteSnapshot() = 0;
    // Whether the engine holds a remote snapshot: false while no trusted server has answered
    // (and no usable cache stood in for it).
    virtual bool holdsRemoteSnapshot() = 0;
    // Ends a remote-snapshot load in progress (and its network waits) without waiting for an
    // answer, so that the process can end while no server answers.
    virtual void cancelRemoteSnapshotWaits() = 0;
    // A copy of the engine's remote snapshot; nothing while it holds none.
    virtual std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() = 0;
    // The engine's remote-snapshot attributes of a remote path; empty when unknown.
    virtual QVariantMap attributesOfItemAtPath(const QString& remotePath) = 0;
    // Asks the server whether something exists at the remote path.
    virtual bool remoteFileExists(const QString& remotePath) = 0;

    virtual void setFSEventStreamOnPaths(const QStringList& paths) = 0;
    virtual void addFSEventStreamOnPath(const QString& path) = 0;
    virtual void removeFSEventStreamOnPath(const QString& path) = 0;
};
