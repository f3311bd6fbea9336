#pragma once

#include "platform/dispatch/BlockOperation.h"
#include "platform/dispatch/Operation.h"
#include "platform/dispatch/OperationQueue.h"

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

// The work queue of the sync engine: the units that really move data (one
// block per transfer, folder creation, delete, rename ...) wait here, and the
// most recently added ready item always starts first, so the change the user
// made last is served first. At most maxConcurrentOperations() items run at
// once, each on a worker thread of its own; a suspended queue starts nothing.
//
// Items are platform operations. Their own completion blocks stay theirs: the
// queue chains its bookkeeping after them and never replaces them.
// Cancelling the queue cancels every item, pending ones included: a pending
// item then finishes without running its work, so nobody waiting for it (or
// for the queue to empty) waits for ever.
//
// Every function is safe from any thread, also from inside an item.
class LIFOOperationQueue {
public:
    // Starts nothing until a limit is set.
    LIFOOperationQueue();
    explicit LIFOOperationQueue(qint32 maxConcurrentOperationCount);
    ~LIFOOperationQueue();
    LIFOOperationQueue(const LIFOOperationQueue&) = delete;
    LIFOOperationQueue& operator=(const LIFOOperationQueue&) = delete;

    // Adding an item that is already pending makes it the newest again;
    // adding one that runs changes nothing.
    void addOperation(const platform::Operation::Ptr& operation);
    std::shared_ptr<platform::BlockOperation> addOperationWithBlock(platform::BlockOperation::Block block);
    void cancelAllOperations();

    bool suspended() const;
    // Suspending leaves running items alone; resuming starts what fits.
    void setSuspended(bool suspended);

    qint64 maxConcurrentOperations() const;
    void setMaxConcurrentOperations(qint64 count);

    // Pending and running items, newest first.
    std::vector<platform::Operation::Ptr> operations() const;
    // Items started and not yet finished, oldest start first (as far as the
    // queue can tell: items in order of addition).
    std::vector<platform::Operation::Ptr> runningOperations() const;

    // True once nothing is left in the queue; false on time-out. Not from an item.
    bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout = platform::kWaitForever) const;

private:
    platform::OperationQueue m_queue;
};
