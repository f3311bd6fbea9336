/*
 * Runs the sync engine's operations through a platform queue set to last-in, first-out order, to
 * which adding, cancelling, suspending and waiting are passed on. What it adds itself is a
 * starting limit of zero, limits forced into the range the platform queue takes, and lists
 * arranged for the caller.
 */
#include "core/sync/LIFOOperationQueue.h"

#include <algorithm>
#include <limits>

namespace {

const QString kQueueName = QStringLiteral("com.veltranic.syncclient-lifo");

// The platform queue reads a negative limit as "choose for me"; the engine's
// limits are never negative, so a negative value is taken as 0 (start nothing).
int clampedLimit(qint64 count)
{
    // Clamping comes before the narrowing cast: -1 becomes 0, and 4294967296, which would be cut
    // to 0 by the cast alone, becomes the largest int.
    return static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

} // namespace

LIFOOperationQueue::LIFOOperationQueue() : m_queue(kQueueName, platform::OperationQueue::Order::Lifo)
{
    m_queue.setMaxConcurrentOperationCount(0);
}

LIFOOperationQueue::LIFOOperationQueue(qint32 maxConcurrentOperationCount) : LIFOOperationQueue()
{
    setMaxConcurrentOperations(maxConcurrentOperationCount);
}

LIFOOperationQueue::~LIFOOperationQueue() = default;

void LIFOOperationQueue::addOperation(const platform::Operation::Ptr& operation)
{
    m_queue.addOperation(operation);
}

std::shared_ptr<platform::BlockOperation> LIFOOperationQueue::addOperationWithBlock(
    platform::BlockOperation::Block block)
{
    return m_queue.addOperationWithBlock(std::move(block));
}

void LIFOOperationQueue::cancelAllOperations()
{
    m_queue.cancelAllOperations();
}

bool LIFOOperationQueue::suspended() const
{
    return m_queue.isSuspended();
}

void LIFOOperationQueue::setSuspended(bool suspended)
{
    m_queue.setSuspended(suspended);
}

qint64 LIFOOperationQueue::maxConcurrentOperations() const
{
    return m_queue.maxConcurrentOperationCount();
}

void LIFOOperationQueue::setMaxConcurrentOperations(qint64 count)
{
    m_queue.setMaxConcurrentOperationCount(clampedLimit(count));
}

std::vector<platform::Operation::Ptr> LIFOOperationQueue::operations() const
{
    std::vector<platform::Operation::Ptr> items = m_queue.operations();
    // The platform queue lists items in order of addition, so its list is turned round to put the
    // newest first.
    std::reverse(items.begin(), items.end());
    return items;
}

std::vector<platform::Operation::Ptr> LIFOOperationQueue::runningOperations() const
{
    std::vector<platform::Operation::Ptr> items = m_queue.operations();
    // Only the returned copy is filtered, and it keeps the order of addition. An item may finish
    // right after it was looked at.
    std::erase_if(items, [](const platform::Operation::Ptr& item) { return !item->isExecuting(); });
    return items;
}

bool LIFOOperationQueue::waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout) const
{
    return m_queue.waitUntilAllOperationsAreFinished(timeout);
}
