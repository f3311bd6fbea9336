#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class DirSnapshot;
class QVSyncOperation;

// What every service asks of its sync engine: operations in, exclusions
// checked, and the engine's remote snapshot. Each service's own seam adds its
// part; the services are written against their seam, the sync client is
// plugged in behind it, and tests give a fake.
class ServiceEngine {
public:
    using OperationPtr = std::shared_ptr<QVSyncOperation>;

    virtual ~ServiceEngine() = default;

    // Hands an operation to the engine's queues (dropped when an identical one is pending).
    virtual void scheduleSync(const OperationPtr& operation) = 0;

    virtual bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) = 0;
    virtual bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) = 0;

    // Loads the cached remote snapshot or fetches one; returns once the engine
    // holds one or has tried a few times.
    virtual void loadRemoteSnapshot() = 0;
    // Ends a remote-snapshot load in progress (and its network waits) without
    // waiting for an answer, so that the process can end while no server answers.
    virtual void cancelRemoteSnapshotWaits() = 0;
    // A copy of the engine's remote snapshot; nothing while it holds none.
    virtual std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() = 0;
    // The engine's remote-snapshot attributes of a remote path; empty when unknown.
    virtual QVariantMap attributesOfItemAtPath(const QString& remotePath) = 0;
    // Runs the reader with the engine's own remote snapshot (null while it holds none),
    // serialised with the engine's changes to it; starts no load. The services keep no copy:
    // at a million items one snapshot is what memory allows. The reader must not call the engine.
    virtual void readRemoteSnapshot(const std::function<void(const DirSnapshot*)>& reader) = 0;
    // The engine stops reporting to the service: once this returns no report
    // runs or starts, though a worker may still hold the engine for a while.
    virtual void stopReports() = 0;
};
