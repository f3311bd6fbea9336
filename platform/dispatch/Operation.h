#pragma once

#include "platform/dispatch/Wait.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// One unit of work with dependencies, cancellation and a finished state, run
// once by an OperationQueue (or by whoever calls start()).
//
// Ownership: always held by std::shared_ptr (create subclasses with
// std::make_shared); an operation keeps its dependencies alive, and knows the
// operations that depend on it only weakly.
//
// Kinds: a synchronous operation is finished when main() returns. An
// asynchronous one stays executing after main() returns until it calls
// finish() itself, from any thread (the request layer's connections and the
// sync engine's transfers are of this kind).
//
// Life cycle: Pending -> Executing -> Finished, or Pending -> Finished when
// it was cancelled before it started (then main() never runs) or when an
// asynchronous operation calls finish() before it was started. A finished
// operation never runs again. Cancelling only sets a flag that main() reads
// through isCancelled(); it never interrupts running work.
//
// Readiness: ready when every dependency has finished (successfully or not:
// an operation has no notion of success) or when it has been cancelled, so a
// cancelled operation can always be started and leave its queue. Dependency
// cycles are not detected: the operations in one never become ready.
//
// Finishing, in this order, on the finishing thread with no lock held:
//   1. isFinished() turns true (dependents may become ready from here on);
//   2. the completion block runs, exactly once;
//   3. state observers are told (queues drop the operation here);
//   4. waitUntilFinished() returns.
// So when a wait returns, the completion block has run. Do not wait for an
// operation from its own main() or completion block.
//
// Every public function is safe to call from any thread. An exception that
// escapes main() is logged and ends the operation (it never leaves start()).
class Operation : public std::enable_shared_from_this<Operation> {
public:
    using Ptr = std::shared_ptr<Operation>;
    using CompletionBlock = std::function<void()>;

    enum class Kind { Synchronous, Asynchronous };
    enum class State { Pending, Executing, Finished };
    // What a state observer is told about.
    enum class Change { Readiness, Started, Finished };
    using StateObserver = std::function<void(Operation& operation, Change change)>;
    using ObserverId = std::uint64_t;

    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Runs the operation on the calling thread: main() for a pending
    // operation, cancelledBeforeStart() for a cancelled one. A second call,
    // or a call on a finished operation, does nothing (the second is logged).
    // Starting an operation that is not ready is logged and goes ahead.
    void start();

    // Marks the operation cancelled. Subclasses that stop their own work
    // (a connection, child operations) override it and call this one.
    virtual void cancel();

    bool isCancelled() const;
    State state() const;
    bool isExecuting() const;
    bool isFinished() const;
    Kind kind() const { return m_kind; }
    bool isAsynchronous() const { return m_kind == Kind::Asynchronous; }

    // All dependencies finished, or cancelled. A subclass that changes this
    // calls notifyReadinessChanged() whenever its answer may have changed.
    virtual bool isReady() const;

    // Adding oneself or an operation twice is ignored (logged). Dependencies
    // added after the start no longer matter.
    void addDependency(const Ptr& operation);
    void removeDependency(const Ptr& operation);
    std::vector<Ptr> dependencies() const;

    // Runs once after the operation finished (see the order above). Setting
    // it after the operation finished has no effect.
    void setCompletionBlock(CompletionBlock block);
    CompletionBlock completionBlock() const;

    // True once the operation finished and its completion block ran; false
    // when the time-out passed first.
    bool waitUntilFinished(std::chrono::milliseconds timeout = kWaitForever) const;

    QString name() const;
    void setName(const QString& name);

    // Observers run on the thread that makes the change, without any lock of
    // this operation held, in the order they were added. One that is removed
    // while a change is being told may still be called once for that change.
    ObserverId addStateObserver(StateObserver observer);
    void removeStateObserver(ObserverId id);

protected:
    explicit Operation(Kind kind = Kind::Synchronous);

    // The work. Runs on the thread that calls start().
    virtual void main() = 0;

    // Ends the operation (see the order above). Only the first call counts;
    // later ones do nothing. An asynchronous operation must call it exactly
    // when its work is over, also when the work failed or was cancelled.
    void finish();

    // Runs instead of main() when the operation was cancelled before it
    // started. The default finishes it at once; an asynchronous operation
    // that must end through its own path overrides it and calls finish().
    // Keep it short: queues run it even when suspended or full.
    virtual void cancelledBeforeStart();

    void notifyReadinessChanged();

private:
    friend class OperationQueue;

    struct Observer {
        ObserverId id;
        std::shared_ptr<StateObserver> callback;
    };

    void tellObservers(Change change);
    void runMain();
    void addDependent(const Ptr& operation);
    void removeDependent(const Operation* operation);

    const Kind m_kind;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_settled;
    State m_state = State::Pending;
    bool m_startCalled = false;
    bool m_cancelled = false;
    bool m_completionDone = false; // finished, completion block run, observers told
    QString m_name;
    CompletionBlock m_completion;
    std::vector<Ptr> m_dependencies;
    std::vector<std::weak_ptr<Operation>> m_dependents;
    std::vector<Observer> m_observers;
    ObserverId m_nextObserverId = 1;
    const void* m_queue = nullptr; // the queue holding it; guarded by m_mutex
};

} // namespace platform
