/*
 * Holds operations in order of addition and hands those that are ready to the shared worker pool,
 * up to a limit. An operation is claimed, observed and listed when it is added; from then on its
 * readiness and finish events come back through the observer, free slots and trigger the next
 * starts. Decisions are made under the queue's mutex, while starting on the pool and cancelling
 * happen after it is released, because both can lead back into the queue. Cancelled pending
 * operations leave by being started outside the limit and despite suspension.
 */
#include "platform/dispatch/OperationQueue.h"

#include "platform/dispatch/WorkerPool.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {
// The queue whose operation the current worker thread is starting, so a
// wait on that same queue (which would wait for itself) is caught.
thread_local const void* tlsStartingQueue = nullptr;

// Restores the previous value, since starts can nest: when an operation of queue A runs one
// through addOperationAndWait() of queue B, the variable goes from A to B and back to A.
struct StartingScope {
    explicit StartingScope(const void* queue) : outer(tlsStartingQueue) { tlsStartingQueue = queue; }
    ~StartingScope() { tlsStartingQueue = outer; }
    const void* outer;
};
} // namespace

// Shared with the operations' state observers (weakly) and with nothing
// else, so events of operations that outlive the queue find nothing to do.
struct OperationQueue::Shared : std::enable_shared_from_this<OperationQueue::Shared> {
    // Only Running entries count towards the limit. An entry leaves Pending once and does not
    // return, which keeps it from being started twice by the queue.
    enum class Slot {
        Pending,
        Running, // started within the limit
        Draining // cancelled, started outside the limit to leave the queue
    };
    struct Entry {
        Operation::Ptr operation;
        Operation::ObserverId observer;
        Slot slot;
    };
    using Entries = std::list<Entry>;

    mutable std::mutex mutex;
    mutable std::condition_variable emptied;
    QString name;
    Order order = Order::Fifo;
    int maxCount = kDefaultMaxConcurrentOperationCount;
    bool suspended = false;
    // Set at the end of the queue's destructor; from then on nothing more is started.
    bool closed = false;
    // Oldest addition first, with an index, so finding, removing and moving
    // an entry cost the same in a queue of ten or of a hundred thousand.
    Entries entries;
    // List iterators survive splicing and the removal of other entries, so moving an entry needs
    // no update here. The raw key stays valid because the entry owns the operation.
    std::unordered_map<const Operation*, Entries::iterator> index;
    int running = 0; // entries in Slot::Running

    // A negative maximum selects the system count. Zero gives a limit of 0, so nothing starts
    // except cancelled operations on their way out.
    int limit() const { return maxCount < 0 ? kSystemConcurrentOperationCount : maxCount; }

    Entries::iterator find(const Operation* operation)
    {
        const auto found = index.find(operation);
        return found == index.end() ? entries.end() : found->second;
    }

    // Call with the mutex held. The index goes first because its key is read from the entry, which
    // the list then destroys.
    void erase(Entries::iterator entry)
    {
        if (entry->slot == Slot::Running)
            --running;
        index.erase(entry->operation.get());
        entries.erase(entry);
        if (entries.empty())
            emptied.notify_all();
    }

    // A cancelled pending operation is started at once to leave the queue.
    void drainIfCancelled(Entry& entry, std::vector<Operation::Ptr>& starts)
    {
        if (entry.slot == Slot::Pending && entry.operation->isCancelled()) {
            entry.slot = Slot::Draining;
            starts.push_back(entry.operation);
        }
    }

    // Decides what starts now, in start order, up to the limit; called with
    // the mutex held. An operation passed over as not ready is looked at
    // again when its readiness changes. startAll() starts them after the
    // mutex is released.
    void takeStarts(std::vector<Operation::Ptr>& starts)
    {
        if (closed || suspended)
            return;
        auto consider = [&](Entry& entry) {
            if (entry.slot != Slot::Pending)
                return;
            // Skips an operation that someone started directly. Both calls lock the operation
            // while the queue's mutex is held, so an isReady() override must not call back into
            // this queue.
            if (entry.operation->state() != Operation::State::Pending || !entry.operation->isReady())
                return;
            entry.slot = Slot::Running;
            ++running;
            starts.push_back(entry.operation);
        };
        // With A, B and C added in that order, all ready and a limit of 2, Fifo starts A and B,
        // Lifo starts C and B. If A is not ready, Fifo passes over it and starts B and C.
        if (order == Order::Fifo) {
            for (auto it = entries.begin(); it != entries.end() && running < limit(); ++it)
                consider(*it);
        } else {
            for (auto it = entries.rbegin(); it != entries.rend() && running < limit(); ++it)
                consider(*it);
        }
    }

    void startAll(const std::vector<Operation::Ptr>& starts)
    {
        // Only compared with other addresses, never followed, so a task may still carry it after
        // the queue is gone. The task's own copy of the pointer keeps the operation alive.
        const void* queue = this;
        for (const Operation::Ptr& operation : starts) {
            WorkerPool::shared().submit([operation, queue] {
                const StartingScope scope(queue);
                operation->start();
            });
        }
    }

    // Call without the mutex held. A changed operation that was cancelled is drained first, so it
    // takes no slot and leaves even when the queue is full or suspended.
    void reschedule(const Operation* changed = nullptr)
    {
        std::vector<Operation::Ptr> starts;
        {
            std::lock_guard lock(mutex);
            if (changed) {
                const auto entry = find(changed);
                if (entry != entries.end() && !closed)
                    drainIfCancelled(*entry, starts);
            }
            takeStarts(starts);
        }
        startAll(starts);
    }

    void operationChanged(Operation& operation, Operation::Change change)
    {
        // Started needs no action: the slot was already set when the queue chose the operation.
        if (change == Operation::Change::Readiness)
            reschedule(&operation);
        else if (change == Operation::Change::Finished)
            operationFinished(operation);
    }

    void operationFinished(Operation& operation)
    {
        std::vector<Operation::Ptr> starts;
        Operation::ObserverId observer = 0;
        {
            std::lock_guard lock(mutex);
            const auto found = find(&operation);
            // The entry may be missing: addOperation() removes it itself when it finds the
            // operation finished. The id then stays 0 and no observer is removed here.
            if (found != entries.end()) {
                observer = found->observer;
                erase(found);
            }
            // Refills the freed slot in the same locked step that released it.
            takeStarts(starts);
        }
        if (observer != 0)
            operation.removeStateObserver(observer);
        startAll(starts);
    }

    bool isStartingOnThisThread() const { return tlsStartingQueue == this; }

    // Follows the operation's readiness and end for as long as the queue lives.
    Operation::ObserverId observe(Operation& operation)
    {
        // A strong pointer would form a cycle, since the queue's state owns the entry, the entry
        // the operation, and the operation this observer.
        std::weak_ptr<Shared> weak = weak_from_this();
        return operation.addStateObserver([weak](Operation& changed, Operation::Change change) {
            if (const std::shared_ptr<Shared> shared = weak.lock())
                shared->operationChanged(changed, change);
        });
    }

    // Whether an operation added now would start at once; called with the mutex held.
    bool hasFreeSlotForNewcomer() const
    {
        if (closed || suspended || running >= limit())
            return false;
        // Any pending entry counts, even one still waiting for its dependencies; the newcomer then
        // takes the ordinary path through addOperation().
        return std::none_of(entries.begin(), entries.end(),
                            [](const Entry& entry) { return entry.slot == Slot::Pending; });
    }
};

OperationQueue::OperationQueue(const QString& name, Order order) : m_shared(std::make_shared<Shared>())
{
    m_shared->name = name;
    m_shared->order = order;
}

OperationQueue::~OperationQueue()
{
    // Cancelling comes before closing because a closed queue no longer drains. Draining ignores
    // suspension, so a suspended queue can empty as well.
    cancelAllOperations();
    // Waiting here would wait for the very operation that is running this destructor.
    if (m_shared->isStartingOnThisThread()) {
        QV_LOG("queue '%s' destroyed by one of its own operations", qPrintable(name()));
    } else if (!waitUntilAllOperationsAreFinished(kTeardownWait)) {
        QV_LOG("queue '%s' destroyed with %zu operations still running", qPrintable(name()), operationCount());
    }
    std::lock_guard lock(m_shared->mutex);
    // Operations still running past the teardown wait then find a closed queue, or none at all,
    // when they finish.
    m_shared->closed = true;
}

QString OperationQueue::name() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->name;
}

void OperationQueue::setName(const QString& name)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->name = name;
}

OperationQueue::Order OperationQueue::order() const
{
    // Read without the lock because the order is set in the constructor and not changed
    // afterwards.
    return m_shared->order;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->maxCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->maxCount = count;
    }
    // Raising the limit fills the new slots at once. Lowering it stops nothing: going from 4 to 2
    // with four running, the next start waits until three have finished and the count is 1.
    m_shared->reschedule();
}

bool OperationQueue::addOperation(const Operation::Ptr& operation)
{
    if (!operation) {
        QV_LOG("queue '%s': refused a null operation", qPrintable(name()));
        return false;
    }
    std::vector<Operation::Ptr> starts;
    Operation::ObserverId lateObserver = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        auto& entries = m_shared->entries;
        const auto existing = m_shared->find(operation.get());
        if (existing != entries.end()) {
            // Adding a pending operation again makes it the newest: last in line for Fifo, first
            // for Lifo. One already started stays where it is, and the call still returns true.
            if (existing->slot == Shared::Slot::Pending)
                entries.splice(entries.end(), entries, existing); // now the newest
        } else {
            if (!claim(*operation))
                return false;
            // Observed before the isFinished() check below, so an end that comes after the check
            // is reported through the observer, whose handler waits for this mutex.
            const Operation::ObserverId observer = m_shared->observe(*operation);
            entries.push_back(Shared::Entry{operation, observer, Shared::Slot::Pending});
            m_shared->index.emplace(operation.get(), std::prev(entries.end()));
            if (operation->isFinished()) {
                // Finished between the claim and the observer: its event is lost.
                m_shared->erase(std::prev(entries.end()));
                lateObserver = observer;
            } else {
                m_shared->drainIfCancelled(entries.back(), starts);
            }
        }
        m_shared->takeStarts(starts);
    }
    // Done after the queue's mutex is released; the entry is already gone, so operationFinished()
    // could not find this id.
    if (lateObserver != 0)
        operation->removeStateObserver(lateObserver);
    m_shared->startAll(starts);
    return true;
}

bool OperationQueue::addOperationAndWait(const Operation::Ptr& operation)
{
    if (!operation) {
        QV_LOG("queue '%s': refused a null operation", qPrintable(name()));
        return false;
    }
    bool runHere = false;
    {
        std::lock_guard lock(m_shared->mutex);
        // Runs on the calling thread only if it would neither overtake a pending operation nor
        // exceed the limit; otherwise it is queued, or found already queued, and waited for.
        if (m_shared->find(operation.get()) == m_shared->entries.end() && m_shared->hasFreeSlotForNewcomer()
            && operation->isReady() && !operation->isCancelled()) {
            if (!claim(*operation))
                return false;
            const Operation::ObserverId observer = m_shared->observe(*operation);
            // Listed as Running from the start, so takeStarts() does not also send it to the pool
            // and the limit counts it.
            m_shared->entries.push_back(Shared::Entry{operation, observer, Shared::Slot::Running});
            m_shared->index.emplace(operation.get(), std::prev(m_shared->entries.end()));
            ++m_shared->running;
            runHere = true;
        }
    }
    if (runHere) {
        const StartingScope scope(m_shared.get());
        operation->start();
    } else if (!addOperation(operation)) {
        return false;
    }
    // Needed after a direct start too: an asynchronous operation may still be executing when
    // start() returns.
    operation->waitUntilFinished();
    return true;
}

bool OperationQueue::claim(Operation& operation) const
{
    // Called with the queue's mutex held; lock order everywhere: queue, then operation.
    std::lock_guard operationLock(operation.m_mutex);
    // Checked and marked under the operation's lock, so of two queues adding the same operation at
    // once only one gets it. The mark stays when the operation leaves, but by then it is finished
    // and refused anyway.
    const bool elsewhere = operation.m_queue && operation.m_queue != m_shared.get();
    if (elsewhere || operation.m_startCalled || operation.m_state != Operation::State::Pending) {
        // Both names are read directly because both mutexes are held here and the name() functions
        // would lock them again.
        QV_LOG("queue '%s': refused operation '%s' (already queued, started or finished)",
               qPrintable(m_shared->name), qPrintable(operation.m_name));
        return false;
    }
    operation.m_queue = m_shared.get();
    return true;
}

std::shared_ptr<BlockOperation> OperationQueue::addOperationWithBlock(BlockOperation::Block block)
{
    // The operation may already be running or finished when the caller receives it.
    auto operation = BlockOperation::create(std::move(block));
    addOperation(operation);
    return operation;
}

bool OperationQueue::addOperations(const std::vector<Operation::Ptr>& operations, bool waitUntilFinished)
{
    bool allAdded = true;
    // addOperation() stands on the left so that a refusal does not skip the rest: for a, null, b
    // both a and b are added and the result is false. Each one is scheduled as it comes, so a Lifo
    // queue with one free slot may start a first, then the newest.
    for (const Operation::Ptr& operation : operations)
        allAdded = addOperation(operation) && allAdded;
    if (waitUntilFinished) {
        // Refused operations are waited for as well, so one held by another queue has to finish
        // there before this returns.
        for (const Operation::Ptr& operation : operations) {
            if (operation)
                operation->waitUntilFinished();
        }
    }
    return allAdded;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->suspended = suspended;
    }
    // Resuming fills the free slots at once; suspending starts nothing more and leaves running
    // operations alone.
    m_shared->reschedule();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->suspended;
}

// Goes through a copy because cancel() leads back into reschedule(), which locks the queue's
// mutex. Operations are cancelled one by one, so a pending one not yet reached may still start in
// a slot freed meanwhile.
void OperationQueue::cancelAllOperations()
{
    // Cancelling tells readiness, which drains the pending ones.
    for (const Operation::Ptr& operation : operations())
        operation->cancel();
}

bool OperationQueue::waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout) const
{
    if (m_shared->isStartingOnThisThread()) {
        QV_LOG("queue '%s': an operation waits for its own queue; not waiting", qPrintable(name()));
        return false;
    }
    std::unique_lock lock(m_shared->mutex);
    // Waits for the list to be empty, pending entries included, so a suspended queue that holds
    // any keeps the caller until the time-out. Entries leave after their completion block has run.
    return detail::waitFor(m_shared->emptied, lock, timeout, [this] { return m_shared->entries.empty(); });
}

std::vector<Operation::Ptr> OperationQueue::operations() const
{
    std::lock_guard lock(m_shared->mutex);
    std::vector<Operation::Ptr> result;
    result.reserve(m_shared->entries.size());
    // Oldest addition first, running and pending alike; the copies keep the operations alive after
    // they leave the queue.
    for (const Shared::Entry& entry : m_shared->entries)
        result.push_back(entry.operation);
    return result;
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->entries.size();
}

} // namespace platform
