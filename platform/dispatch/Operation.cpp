/*
 * Carries one operation from pending to finished and tells others along the way. start() decides
 * under m_mutex whether main() runs or is skipped, and both paths end in finish(), which runs the
 * completion block, wakes the dependents and tells the observers. Dependencies are linked in both
 * directions, so the end of one operation reaches those waiting for it through
 * notifyReadinessChanged(). m_mutex is not recursive, so callbacks and calls into other operations
 * are made only after it is released.
 */
#include "platform/dispatch/Operation.h"

#include "platform/dispatch/Guarded.h"
#include "platform/log/Log.h"

#include <algorithm>

namespace platform {

namespace {

const char* stateName(Operation::State state)
{
    switch (state) {
    case Operation::State::Pending:
        return "pending";
    case Operation::State::Executing:
        return "executing";
    case Operation::State::Finished:
        return "finished";
    }
    return "?";
}

} // namespace

Operation::Operation(Kind kind) : m_kind(kind) {}

Operation::~Operation() = default;

void Operation::start()
{
    bool cancelled = false;
    {
        std::lock_guard lock(m_mutex);
        // When finish() came before any start(), the state is no longer Pending and the call
        // returns without a log line. The log reads m_name directly because name() would lock
        // m_mutex again.
        if (m_startCalled || m_state != State::Pending) {
            if (m_startCalled)
                QV_LOG("operation '%s' started twice (it is %s)", qPrintable(m_name), stateName(m_state));
            return;
        }
        m_startCalled = true;
        // Read in the same locked step that sets Executing, so a cancel() coming later only raises
        // the flag for main() to see. On the cancelled path the state stays Pending until
        // finish().
        cancelled = m_cancelled;
        if (!cancelled)
            m_state = State::Executing;
    }
    if (cancelled) {
        cancelledBeforeStart();
        return;
    }
    if (!isReady())
        QV_LOG("operation '%s' started before its dependencies finished", qPrintable(name()));
    tellObservers(Change::Started);
    runMain();
}

void Operation::runMain()
{
    // An operation whose main() threw ends here, whatever its kind.
    const bool returned = detail::runGuarded("operation", name(), [this] { main(); });
    // An asynchronous operation may have called finish() before its main() threw; this second call
    // then returns at the state check.
    if (!returned || m_kind == Kind::Synchronous)
        finish();
}

void Operation::cancelledBeforeStart()
{
    finish();
}

void Operation::finish()
{
    CompletionBlock completion;
    std::vector<std::weak_ptr<Operation>> dependents;
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Finished)
            return;
        m_state = State::Finished;
        completion = std::move(m_completion);
        m_completion = nullptr;
        // Copied in the step that sets Finished. A dependent registered earlier is in the copy;
        // one registered later tells its own readiness in addDependency() and finds this operation
        // finished.
        dependents = m_dependents;
    }
    if (completion) {
        detail::runGuarded("completion of operation", name(), completion);
        // Releases what the block captured before dependents and observers are told.
        completion = nullptr;
    }
    for (const auto& weak : dependents) {
        if (Ptr dependent = weak.lock())
            dependent->notifyReadinessChanged();
    }
    tellObservers(Change::Finished);
    std::lock_guard lock(m_mutex);
    // Set after the observers were told, so a queue still observing this operation has dropped it
    // by the time a wait returns.
    m_completionDone = true;
    m_settled.notify_all();
}

void Operation::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled || m_state == State::Finished)
            return;
        m_cancelled = true;
    }
    // A cancelled operation is ready whatever its dependencies say.
    notifyReadinessChanged();
}

bool Operation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

Operation::State Operation::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool Operation::isExecuting() const
{
    return state() == State::Executing;
}

bool Operation::isFinished() const
{
    return state() == State::Finished;
}

bool Operation::isReady() const
{
    // Works on a copy because isFinished() locks each dependency; holding this mutex meanwhile
    // could deadlock two operations that ask about each other. With no dependencies, all_of gives
    // true.
    std::vector<Ptr> dependencies;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return true;
        dependencies = m_dependencies;
    }
    return std::all_of(dependencies.begin(), dependencies.end(),
                       [](const Ptr& dependency) { return dependency->isFinished(); });
}

// The operation must already be owned by a shared_ptr, since shared_from_this() throws otherwise.
// A dependency that has already finished is accepted and does not hold the operation back.
void Operation::addDependency(const Ptr& operation)
{
    if (!operation || operation.get() == this) {
        QV_LOG("operation '%s': refused a null or self dependency", qPrintable(name()));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_dependencies.begin(), m_dependencies.end(), operation) != m_dependencies.end())
            return;
        m_dependencies.push_back(operation);
    }
    // Registered after the dependency is listed, and readiness told after
    // that, so a dependency finishing meanwhile is never missed.
    operation->addDependent(shared_from_this());
    notifyReadinessChanged();
}

void Operation::removeDependency(const Ptr& operation)
{
    if (!operation)
        return;
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find(m_dependencies.begin(), m_dependencies.end(), operation);
        if (found == m_dependencies.end())
            return;
        m_dependencies.erase(found);
    }
    operation->removeDependent(this);
    // The removed dependency may have been the last unfinished one, so a queue has to look at this
    // operation again.
    notifyReadinessChanged();
}

std::vector<Operation::Ptr> Operation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    return m_dependencies;
}

void Operation::addDependent(const Ptr& operation)
{
    std::lock_guard lock(m_mutex);
    // Pruned on each addition, so a long-lived dependency does not collect entries of dependents
    // that are gone.
    std::erase_if(m_dependents, [](const std::weak_ptr<Operation>& weak) { return weak.expired(); });
    m_dependents.push_back(operation);
}

void Operation::removeDependent(const Operation* operation)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_dependents, [operation](const std::weak_ptr<Operation>& weak) {
        const Ptr dependent = weak.lock();
        return !dependent || dependent.get() == operation;
    });
}

void Operation::setCompletionBlock(CompletionBlock block)
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::Finished)
        return;
    m_completion = std::move(block);
}

Operation::CompletionBlock Operation::completionBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_completion;
}

bool Operation::waitUntilFinished(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Waits for m_completionDone rather than the state: isFinished() may be true while the
    // completion block is still running and this call still blocks.
    return detail::waitFor(m_settled, lock, timeout, [this] { return m_completionDone; });
}

QString Operation::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void Operation::setName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

Operation::ObserverId Operation::addStateObserver(StateObserver observer)
{
    std::lock_guard lock(m_mutex);
    // Ids start at 1, which lets OperationQueue use 0 for "no observer".
    const ObserverId id = m_nextObserverId++;
    // Held by shared_ptr so the copy made in tellObservers() keeps the callback alive if it is
    // removed during the round.
    m_observers.push_back(Observer{id, std::make_shared<StateObserver>(std::move(observer))});
    return id;
}

void Operation::removeStateObserver(ObserverId id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [id](const Observer& observer) { return observer.id == id; });
}

void Operation::notifyReadinessChanged()
{
    tellObservers(Change::Readiness);
}

void Operation::tellObservers(Change change)
{
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_mutex);
        // Callbacks run from a copy without the lock, so they may query the operation or add and
        // remove observers; an observer added now hears of the next change.
        observers = m_observers;
    }
    for (const Observer& observer : observers)
        (*observer.callback)(*this, change);
}

} // namespace platform
