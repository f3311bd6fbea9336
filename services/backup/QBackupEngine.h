#pragma once

#include "services/common/WatchingServiceEngine.h"

#include <QVariantList>

#include <chrono>

// What the backup service asks of its sync engine, in one small seam: the
// service is written against this, the engine (the sync client in backup
// mode) is plugged in behind it, and tests give a fake. The engine goes on
// trying to load the remote snapshot in the background after
// loadRemoteSnapshot() returned without one.
class QBackupEngine : public WatchingServiceEngine {
public:
    virtual bool isSuspended() const = 0;
    virtual quint64 preferredChunkSize() const = 0;
    virtual void setUploadMaxParallel(qint64 count) = 0;
    // Whether the next backup set may trust its last scan.
    virtual void setSkipScan(bool skip) = 0;
    // Waits at most `timeout` for the engine's queue to empty; true when it did.
    virtual bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout) = 0;
    // Cancels the operations and waits for them to end; none reports afterwards.
    virtual void endOperations() = 0;

    // Cancels the pending operation of a path, if any.
    virtual void cancelOperationForPath(const QString& path) = 0;
    // Each pending operation as a dictionary of its properties, in queue order.
    virtual QVariantList allPendingOperations() const = 0;

    // Whether the engine holds a remote snapshot: false while no trusted server has answered
    // (and no usable cache stood in for it).
    virtual bool holdsRemoteSnapshot() = 0;
    // Asks the server whether something exists at the remote path.
    virtual bool remoteFileExists(const QString& remotePath) = 0;
};
