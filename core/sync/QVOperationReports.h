#pragma once

#include <QtGlobal>

class QVSyncOperation;

// What an operation tells the engine that drives it as it runs: its start,
// its progress, a conflict it solved, its end. Called from any thread.
class QVOperationReports {
public:
    virtual ~QVOperationReports() = default;

    // Sent by start() before the work is dispatched; the engine may cancel
    // the operation here (its exclusion veto).
    virtual void aboutToStartOperation(QVSyncOperation* operation) = 0;
    virtual void didStartOperation(QVSyncOperation* operation) = 0;
    virtual void didCompleteOperation(QVSyncOperation* operation) = 0;
    virtual void didSolvedConflictOnOperation(QVSyncOperation* operation) = 0;
    // percent 0..100, remaining and per-chunk seconds.
    virtual void operationTransferDidProgressAt(QVSyncOperation* operation, double percent, double remain,
                                                double chunkTime) = 0;
    virtual void submittedOperation(QVSyncOperation* operation) = 0;
    virtual void submittedOperations(quint64 count, qint32 direction, qint32 type) = 0;
    // How many operations failed (not cancelled) since the last call; the
    // end of a pass asks, so a pass with failures is not reported completed.
    virtual quint64 takeFailedOperationCount() { return 0; }
};
