#pragma once

#include <memory>

class LIFOOperationQueue;
class QVSyncOperation;
class QVSyncOperationQueue;

// Where operations run: the engine's work queues, its operation queue, new
// top-level operations, and the hold on transfers. Called from any thread.
class QVOperationScheduling {
public:
    virtual ~QVOperationScheduling() = default;

    // The work queues: backward (downloads, local folders, undelete), forward
    // (uploads, remote folders, renames, restores) and delete.
    virtual LIFOOperationQueue* queueForDownload() = 0;
    virtual LIFOOperationQueue* queueForUpload() = 0;
    virtual LIFOOperationQueue* queueForDelete() = 0;
    // Where a sync upload asks the server for its destination before it
    // takes its place in the upload queue, so that the next files ask while
    // the current ones are sent.
    virtual LIFOOperationQueue* queueForUploadCheck() = 0;
    // The queue of top-level operations; a pass ends when it is empty.
    virtual QVSyncOperationQueue* operationQueue() = 0;
    // Schedules a new top-level operation (a fresh download after a failed write).
    virtual void scheduleSync(const std::shared_ptr<QVSyncOperation>& operation) = 0;
    // Blocks while the engine holds back new transfers in the operation's
    // direction (a pause, an outage); false once the operation is cancelled.
    // A pass asks before it makes each transfer, an upload before each chunk.
    virtual bool waitWhileTransfersHeld(QVSyncOperation* /*operation*/) { return true; }
};
