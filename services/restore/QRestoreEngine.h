#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

class DirSnapshot;
class QVSyncOperation;

// What the restore service asks of its sync engine, in one small seam: the
// service is written against this, the sync client in backup mode with the
// restore flag is plugged in behind it, and tests give a fake.
class QRestoreEngine {
public:
    using OperationPtr = std::shared_ptr<QVSyncOperation>;

    virtual ~QRestoreEngine() = default;

    // Hands an operation to the engine's queues (dropped when an identical one waits).
    virtual void scheduleSync(const OperationPtr& operation) = 0;
    // Every operation of the top-level queue (waiting or running), each followed
    // by its descendants, depth first.
    virtual std::vector<OperationPtr> allPendingOperations() const = 0;

    virtual bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) = 0;
    virtual bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) = 0;

    // Loads the cached remote snapshot or fetches one; returns once the engine
    // holds one or has tried a few times.
    virtual void loadRemoteSnapshot() = 0;
    // Ends a load in progress and its network waits without an answer, so the process can end.
    virtual void cancelRemoteSnapshotWaits() = 0;
    // A copy of the engine's remote snapshot; nothing while it holds none.
    virtual std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() = 0;
    // The remote snapshot's attributes of a path; empty when it is not there.
    virtual QVariantMap attributesOfItemAtPath(const QString& remotePath) = 0;
    // The engine's name for a kept copy: "name N.ext" for iteration N.
    virtual QString alternativeFilename(const QString& name, qint32 iteration) = 0;
};
