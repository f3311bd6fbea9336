#pragma once

#include "platform/dispatch/OperationQueue.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class QVSyncOperation;

// The queue of the sync client's top-level operations. It runs them as any
// operation queue does (oldest first, the platform's default limit) and
// answers which scheduled operations, or which of their descendants, concern
// a path, so the services can find the pending work of a file or a folder.
//
// Path relations compare whole components: an operation on /a/b concerns
// /a/b/c but not /a/bc. The look-ups read a snapshot of the queue and take no
// lock, so they may run while operations come and go.
class QVSyncOperationQueue : public platform::OperationQueue {
public:
    using OperationPtr = std::shared_ptr<QVSyncOperation>;

    QVSyncOperationQueue();

    bool addOperation(const OperationPtr& operation);

    // The operations (of any depth) whose path or additional path lies
    // directly in the folder; below a match nothing more is examined.
    std::vector<OperationPtr> listOperationsInPath(const QString& path) const;
    // The first operation (of any depth, queue order) on the path.
    OperationPtr findOperation(const QString& path) const;
    // At most one match per top-level operation, in queue order.
    std::vector<OperationPtr> findAllOperations(const QString& path) const;

    std::vector<OperationPtr> syncOperations() const;

    static std::vector<OperationPtr> _listOperationsInPath(const QString& path, const OperationPtr& operation);
    static OperationPtr _findOperations(const QString& path, const OperationPtr& operation);

private:
    // Whether the operation's children may concern the path at all.
    static bool mayContain(const QString& path, const QVSyncOperation& operation);

    std::mutex m_addLock;
};
