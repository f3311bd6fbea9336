#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

class DirSnapshot;
class QVSyncOperation;

// What the sync service asks of its sync engine, in one small seam: the
// service is written against this, the engine (the sync client in sync mode)
// is plugged in behind it, and tests give a fake.
class QSyncEngine {
public:
    virtual ~QSyncEngine() = default;

    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void setDebugLog(bool debugLog) = 0;

    // Hands an operation to the engine's queues (dropped when an identical one is pending).
    virtual void scheduleSync(const std::shared_ptr<QVSyncOperation>& operation) = 0;
    // Cancels every pending operation, of any depth, whose path or additional
    // path lies at or below the folder.
    virtual void cancelOperationsAtOrBelow(const QString& folder) = 0;
    // The pending top-level operations, in queue order.
    virtual std::vector<std::shared_ptr<QVSyncOperation>> pendingOperations() const = 0;

    virtual void addLocalExclusionPath(const QString& path) = 0;
    virtual void addRemoteExclusionPath(const QString& path) = 0;
    virtual void removeLocalExclusionPath(const QString& path) = 0;
    virtual void removeRemoteExclusionPath(const QString& path) = 0;
    virtual bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) = 0;
    virtual bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) = 0;

    // Loads the remote snapshot (cache or server) and starts polling the change
    // list; returns once the engine holds a snapshot or has tried a few times.
    virtual void loadRemoteSnapshot() = 0;
    // Ends a remote-snapshot load in progress without waiting for an answer.
    virtual void cancelRemoteSnapshotWaits() = 0;
    // A copy of the engine's remote snapshot; nothing while it holds none.
    virtual std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() = 0;
    // The engine's remote-snapshot attributes of a remote path; empty when unknown.
    virtual QVariantMap attributesOfItemAtPath(const QString& remotePath) = 0;

    virtual void setFSEventStreamOnPaths(const QStringList& paths) = 0;
    // Watches one more path (nothing when it is watched already), or stops watching exactly that path.
    virtual void addFSEventStreamOnPath(const QString& path) = 0;
    virtual void removeFSEventStreamOnPath(const QString& path) = 0;

    // The engine's table of local modification times as the last transfer left them.
    virtual void setMtimeOfFile(const QString& localPath, double mtime) = 0;
    virtual void deleteMTimeOfFile(const QString& localPath) = 0;
    virtual void updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath) = 0;
};
