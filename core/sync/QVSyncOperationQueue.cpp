/*
 * Holds the sync operations of an engine and finds those that concern a given path. Each search
 * takes the list of top-level operations and walks down their suboperations, skipping branches
 * whose paths can't contain the one sought. An operation that matches ends the walk in its branch,
 * so its own children are not returned beside it. Listing gathers the matches from all branches,
 * while finding stops at the first match in a tree.
 */
#include "core/sync/QVSyncOperationQueue.h"

#include "core/sync/QVSyncOperation.h"
#include "core/util/StringAdditions.h"

namespace {
const QString kQueueName = QStringLiteral("com.veltranic.syncclient-operations");
}

QVSyncOperationQueue::QVSyncOperationQueue() : platform::OperationQueue(kQueueName) {}

bool QVSyncOperationQueue::addOperation(const OperationPtr& operation)
{
    // Makes concurrent adds run one after the other; the searches below don't take this lock.
    const std::lock_guard lock(m_addLock);
    return platform::OperationQueue::addOperation(operation);
}

std::vector<QVSyncOperationQueue::OperationPtr> QVSyncOperationQueue::syncOperations() const
{
    std::vector<OperationPtr> result;
    // Operations of other types are left out. The shared pointers in the result keep the
    // operations alive during a search even if the queue drops them meanwhile.
    for (const platform::Operation::Ptr& operation : operations()) {
        if (OperationPtr syncOperation = std::dynamic_pointer_cast<QVSyncOperation>(operation))
            result.push_back(std::move(syncOperation));
    }
    return result;
}

// Decides whether a search goes below an operation. For "/a/b/c" it enters one on "/a" but not one
// on "/x". The additional path counts too, as a move concerns two places; an empty one is no place
// and is skipped.
bool QVSyncOperationQueue::mayContain(const QString& path, const QVSyncOperation& operation)
{
    if (isChildOfPath(path, operation.path()))
        return true;
    const QString additionalPath = operation.additionalPath();
    return !additionalPath.isEmpty() && isChildOfPath(path, additionalPath);
}

std::vector<QVSyncOperationQueue::OperationPtr> QVSyncOperationQueue::_listOperationsInPath(
    const QString& path, const OperationPtr& operation)
{
    // A match stands for its whole subtree, so the children are not looked at.
    if (operation->isInPath(path))
        return {operation};
    std::vector<OperationPtr> result;
    if (!mayContain(path, *operation))
        return result;
    for (const OperationPtr& child : operation->suboperations(false)) {
        std::vector<OperationPtr> found = _listOperationsInPath(path, child);
        result.insert(result.end(), found.begin(), found.end());
    }
    return result;
}

QVSyncOperationQueue::OperationPtr QVSyncOperationQueue::_findOperations(const QString& path,
                                                                         const OperationPtr& operation)
{
    if (operation->isOnPath(path))
        return operation;
    if (!mayContain(path, *operation))
        return nullptr;
    // Depth first: the subtree of one child is searched to its end before the next child is tried.
    for (const OperationPtr& child : operation->suboperations(false)) {
        if (OperationPtr found = _findOperations(path, child))
            return found;
    }
    return nullptr;
}

std::vector<QVSyncOperationQueue::OperationPtr> QVSyncOperationQueue::listOperationsInPath(
    const QString& path) const
{
    std::vector<OperationPtr> result;
    for (const OperationPtr& operation : syncOperations()) {
        std::vector<OperationPtr> found = _listOperationsInPath(path, operation);
        result.insert(result.end(), found.begin(), found.end());
    }
    return result;
}

QVSyncOperationQueue::OperationPtr QVSyncOperationQueue::findOperation(const QString& path) const
{
    for (const OperationPtr& operation : syncOperations()) {
        if (OperationPtr found = _findOperations(path, operation))
            return found;
    }
    return nullptr;
}

// Gives at most one operation for each top-level one: the first match found in its tree.
std::vector<QVSyncOperationQueue::OperationPtr> QVSyncOperationQueue::findAllOperations(const QString& path) const
{
    std::vector<OperationPtr> result;
    for (const OperationPtr& operation : syncOperations()) {
        if (OperationPtr found = _findOperations(path, operation))
            result.push_back(std::move(found));
    }
    return result;
}
