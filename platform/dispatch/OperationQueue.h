#pragma once

#include "platform/dispatch/BlockOperation.h"
#include "platform/dispatch/Operation.h"
#include "platform/dispatch/Wait.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Runs operations on worker threads, each once it is ready, never more than
// the concurrency limit at once.
//
// Order: among the ready pending operations the queue starts the oldest
// (Order::Fifo) or the newest (Order::Lifo) first. Starts are attempted
// whenever an operation is added, one finishes, one's readiness may have
// changed, the queue is resumed or its limit raised.
//
// Ownership: the queue holds each operation from addOperation() until the
// operation has finished and its completion block has run; then it leaves
// the queue. An operation stands at most once in one queue.
//
// Cancellation: a cancelled pending operation is started at once (it then
// finishes without running its main()), even when the queue is suspended or
// full, so cancelAllOperations() always drains the pending part and waits
// return. Running operations only see isCancelled().
//
// Threads: every function may be called from any thread, also from inside an
// operation of this queue, except the waits, which must not be called from
// an operation of this queue (they would wait for themselves). Operations
// run on a shared pool of worker threads that grows with demand, so an
// operation that blocks does not hold up other queues.
//
// Destruction cancels every operation and waits a bounded time
// (kTeardownWait) for the running ones; operations still running after that
// are left to end on their own and no longer start anything.
class OperationQueue {
public:
    enum class Order { Fifo, Lifo };

    // Negative: let the queue choose (kSystemConcurrentOperationCount). 0
    // starts nothing until a limit is set; 1 makes the queue serial.
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;
    static constexpr int kSystemConcurrentOperationCount = 64;
    static constexpr std::chrono::milliseconds kTeardownWait{10000};

    explicit OperationQueue(const QString& name = QString(), Order order = Order::Fifo);
    virtual ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    QString name() const;
    void setName(const QString& name);
    Order order() const;

    int maxConcurrentOperationCount() const; // as set (negative for the default)
    void setMaxConcurrentOperationCount(int count);

    // False (logged) when the operation is null, finished, started elsewhere
    // or held by another queue. Adding an operation that is already pending
    // here makes it the newest (it still stands once); adding one that runs
    // here changes nothing (true).
    bool addOperation(const Operation::Ptr& operation);
    // Adds the operation and returns once it has finished (false, logged,
    // when it was refused). When it could start at once (the queue neither
    // suspended nor full, nothing pending before it, the operation ready),
    // it runs on the calling thread: a caller that waits anyway saves the
    // hop to a worker and back, two thread switches that under load each
    // wait for a processor. It stands in the queue while it runs, so
    // cancelAllOperations() and the waits see it as one of the queue's.
    bool addOperationAndWait(const Operation::Ptr& operation);
    std::shared_ptr<BlockOperation> addOperationWithBlock(BlockOperation::Block block);
    // Adds each in turn; with wait, returns once all of them have finished.
    // False when any was refused (the others are still added).
    bool addOperations(const std::vector<Operation::Ptr>& operations, bool waitUntilFinished);

    // While suspended, no operation starts (except cancelled ones, above);
    // running ones go on.
    void setSuspended(bool suspended);
    bool isSuspended() const;

    void cancelAllOperations();
    // True once no operation is left in the queue; false on time-out.
    bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout = kWaitForever) const;

    // Pending and running operations, oldest addition first.
    std::vector<Operation::Ptr> operations() const;
    std::size_t operationCount() const;

private:
    struct Shared;
    bool claim(Operation& operation) const;

    std::shared_ptr<Shared> m_shared;
};

} // namespace platform
