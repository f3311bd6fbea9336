/*
 * Runs blocks on serial, concurrent and main queues, built on a shared worker pool, the
 * application's event loop and the delay timer. async() and sync() wrap a block in a Job,
 * enqueue() routes it by the queue's kind, and runJob() marks the queue as current while the block
 * runs. A serial queue hands one draining role from thread to thread under its mutex, which keeps
 * its blocks in order and one at a time. asyncAfter() parks the block with the timer, which
 * enqueues it when due.
 */
#include "platform/dispatch/DispatchQueue.h"

#include "platform/dispatch/DelayTimer.h"
#include "platform/dispatch/Guarded.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// A delayed block leaves the waiting state once, to running or to cancelled; whichever exchange
// comes first wins.
enum DelayedState { kDelayedWaiting, kDelayedRunning, kDelayedCancelled };

std::atomic<double> gDelayScale{1.0};

const QString kGlobalLabel = QStringLiteral("global");
const QString kMainLabel = QStringLiteral("main");

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Signals the waiter of a sync() call when the last copy of its job goes
// away: after the job ran, or when it was dropped without running.
struct DoneSignal {
    // Must be held by the job alone: a copy kept by the waiter would keep the signal from ever
    // coming.
    explicit DoneSignal(std::shared_ptr<Semaphore> semaphore) : semaphore(std::move(semaphore)) {}
    ~DoneSignal() { semaphore->signal(); }
    std::shared_ptr<Semaphore> semaphore;
};

} // namespace

// Shared so that submitted work can keep it alive after the DispatchQueue itself is gone.
struct DispatchQueue::Impl : std::enable_shared_from_this<DispatchQueue::Impl> {
    enum class Kind { Serial, Concurrent, Main };

    // The queues whose blocks the current thread is running, innermost
    // first; a sync() carries its caller's chain to the thread that runs
    // its block, so waits through several queues are still seen.
    struct Context {
        const Impl* queue;
        const Context* parent;
    };
    static thread_local const Context* tlsContext;

    struct Job {
        Block block;
        const Context* caller = nullptr; // set by sync(), whose frame outlives the job
        std::shared_ptr<DoneSignal> done;
    };

    Impl(Kind kind, QString label) : kind(kind), label(std::move(label)) {}

    const Kind kind;
    const QString label;

    // Serial queues only.
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Job> jobs;
    // Set from the moment a drain is submitted or an inline block begins until no job is left.
    // Whoever sets it is the only one to run blocks.
    bool draining = false;
    bool closed = false;
    // Set only around a single block, while draining also covers the gaps between blocks. close()
    // waits for this one.
    bool running = false;
    std::thread::id runningThread;

    // The main thread counts as on the main queue even outside a block. For other cases the chain
    // decides: if a block on A syncs to B and that block syncs to A, A is found through the caller
    // link, and the inner call runs inline instead of waiting forever.
    bool isCurrent() const
    {
        if (kind == Kind::Main && onMainThread())
            return true;
        for (const Context* context = tlsContext; context; context = context->parent) {
            if (context->queue == this)
                return true;
        }
        return false;
    }

    void runJob(Job& job)
    {
        // The parent is the job's caller, not this thread's previous context, so a block from
        // async() starts a chain of its own. The context lives on this stack frame, hence the
        // restore below.
        const Context context{this, job.caller};
        const Context* outer = tlsContext;
        tlsContext = &context;
        detail::runGuarded("block on queue", label, job.block);
        tlsContext = outer;
    }

    void enqueue(Job job)
    {
        switch (kind) {
        case Kind::Serial:
            enqueueSerial(std::move(job));
            return;
        case Kind::Concurrent:
            WorkerPool::shared().submit([self = shared_from_this(), job = std::move(job)]() mutable {
                self->runJob(job);
            });
            return;
        case Kind::Main:
            enqueueMain(std::move(job));
            return;
        }
    }

    void enqueueMain(Job job)
    {
        QCoreApplication* app = QCoreApplication::instance();
        // Dropping the job also releases its done signal, so a sync() caller returns without its
        // block having run.
        if (!app) {
            QV_LOG("no application object: block for the main queue dropped");
            return;
        }
        QMetaObject::invokeMethod(
            app, [self = shared_from_this(), job = std::move(job)]() mutable { self->runJob(job); },
            Qt::QueuedConnection);
    }

    void enqueueSerial(Job job)
    {
        std::lock_guard lock(mutex);
        if (closed) {
            QV_LOG("queue '%s' is gone: block dropped", qPrintable(label));
            return;
        }
        jobs.push_back(std::move(job));
        // If a drain or an inline block is active, it will find the new job itself. A second drain
        // would run blocks in parallel.
        if (!draining) {
            draining = true;
            WorkerPool::shared().submit([self = shared_from_this()] { self->drain(); });
        }
    }

    // Runs the block on the calling thread when the serial queue has nothing
    // queued or running: the caller waits either way, and a hop to a worker
    // and back costs two thread switches per call. Blocks queued meanwhile
    // wait behind it, as they would behind a block run by a worker. False
    // when the queue is busy (the block was not run).
    bool runInlineIfIdle(const Block& block)
    {
        {
            std::lock_guard lock(mutex);
            if (closed) {
                QV_LOG("queue '%s' is gone: block dropped", qPrintable(label));
                // True although nothing ran: the block is dealt with, and sync() must not enqueue
                // it again.
                return true;
            }
            if (draining)
                return false;
            draining = true;
            running = true;
            runningThread = std::this_thread::get_id();
        }
        Job job{block, tlsContext, nullptr};
        runJob(job);
        std::lock_guard lock(mutex);
        running = false;
        idle.notify_all();
        // Jobs queued during the inline block saw draining set and submitted no drain, so it is
        // done here. The flag then stays set and passes to that worker.
        if (closed || jobs.empty()) {
            draining = false;
        } else {
            WorkerPool::shared().submit([self = shared_from_this()] { self->drain(); });
        }
        return true;
    }

    // Runs the serial queue's blocks one after another on one worker.
    void drain()
    {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex);
                // Checked under the same lock that clears draining, so a job queued right after
                // this starts a new drain and is not left lying.
                if (closed || jobs.empty()) {
                    draining = false;
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
                running = true;
                runningThread = std::this_thread::get_id();
            }
            runJob(job);
            // Releases the captures and wakes a sync() caller outside the lock. As running is
            // still set, close() returns only after the captures are gone.
            job = Job();
            std::lock_guard lock(mutex);
            running = false;
            idle.notify_all();
        }
    }

    void close()
    {
        std::deque<Job> dropped; // released after the lock, as it may wake sync() callers
        std::unique_lock lock(mutex);
        closed = true;
        dropped.swap(jobs);
        if (!dropped.empty())
            QV_LOG("queue '%s' destroyed: %zu blocks dropped", qPrintable(label), dropped.size());
        // A block may destroy its own queue; without the thread check it would wait for itself to
        // end.
        if (running && runningThread != std::this_thread::get_id())
            idle.wait(lock, [this] { return !running; });
    }
};

thread_local const DispatchQueue::Impl::Context* DispatchQueue::Impl::tlsContext = nullptr;

// True only if this call stopped the block before it began. A second cancel, or one after the
// start, gives false.
bool DispatchQueue::Delayed::cancel()
{
    if (!m_state)
        return false;
    int expected = kDelayedWaiting;
    return m_state->compare_exchange_strong(expected, kDelayedCancelled);
}

DispatchQueue::DispatchQueue(const QString& label)
    : m_impl(std::make_shared<Impl>(Impl::Kind::Serial, label))
{
}

DispatchQueue::DispatchQueue(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

DispatchQueue::~DispatchQueue()
{
    // Only serial queues hold jobs of their own that need dropping.
    if (m_impl->kind == Impl::Kind::Serial)
        m_impl->close();
}

DispatchQueue& DispatchQueue::global()
{
    // Leaked on purpose: workers may run its blocks at process exit.
    static DispatchQueue* queue =
        new DispatchQueue(std::make_shared<Impl>(Impl::Kind::Concurrent, kGlobalLabel));
    return *queue;
}

DispatchQueue& DispatchQueue::main()
{
    static DispatchQueue* queue = new DispatchQueue(std::make_shared<Impl>(Impl::Kind::Main, kMainLabel));
    return *queue;
}

QString DispatchQueue::label() const
{
    return m_impl->label;
}

void DispatchQueue::async(Block block)
{
    // No caller is passed on: the calling thread does not wait, so its chain says nothing about
    // this block.
    m_impl->enqueue(Impl::Job{std::move(block), nullptr, nullptr});
}

void DispatchQueue::sync(const Block& block)
{
    // A concurrent queue has no order to keep, so the caller's thread can do the work. For the
    // other kinds, waiting here would block the thread that has to finish first.
    if (m_impl->kind == Impl::Kind::Concurrent || m_impl->isCurrent()) {
        if (m_impl->kind != Impl::Kind::Concurrent)
            QV_LOG("sync() on queue '%s' from its own block: run inline", qPrintable(m_impl->label));
        Impl::Job job{block, Impl::tlsContext, nullptr};
        m_impl->runJob(job);
        return;
    }
    if (m_impl->kind == Impl::Kind::Serial && m_impl->runInlineIfIdle(block))
        return;
    auto semaphore = std::make_shared<Semaphore>();
    // The signal object is a temporary moved into the job; this frame keeps only the semaphore.
    // The wait therefore also ends if the job is dropped.
    m_impl->enqueue(Impl::Job{block, Impl::tlsContext, std::make_shared<DoneSignal>(semaphore)});
    semaphore->wait();
}

DispatchQueue::Delayed DispatchQueue::asyncAfter(std::chrono::milliseconds delay, Block block)
{
    // The scale is read once, at the call: 200 ms at scale 0.5 becomes 100 ms, and a later
    // setDelayScale() does not change it.
    const auto scaled = std::chrono::duration_cast<DelayTimer::Clock::duration>(delay * gDelayScale.load());
    auto state = std::make_shared<std::atomic<int>>(kDelayedWaiting);
    // A pending delay does not keep the queue alive; if the queue is gone when the time comes,
    // nothing runs.
    std::weak_ptr<Impl> weak = m_impl;
    DelayTimer::shared().schedule(DelayTimer::shared().now() + scaled, [weak, state, block = std::move(block)] {
        const std::shared_ptr<Impl> impl = weak.lock();
        // Only spares a needless enqueue. A cancel can still arrive while the job waits in the
        // queue, so the exchange inside the job decides.
        if (!impl || state->load() == kDelayedCancelled)
            return;
        impl->enqueue(Impl::Job{[state, block] {
                                    int expected = kDelayedWaiting;
                                    if (state->compare_exchange_strong(expected, kDelayedRunning))
                                        block();
                                },
                                nullptr, nullptr});
    });
    return Delayed(state);
}

bool DispatchQueue::isCurrent() const
{
    return m_impl->isCurrent();
}

// Names the innermost queue only. Outside any block it gives "main" on the main thread and an
// empty string elsewhere.
QString DispatchQueue::currentLabel()
{
    if (const Impl::Context* context = Impl::tlsContext)
        return context->queue->label;
    return onMainThread() ? kMainLabel : QString();
}

void DispatchQueue::setManualTime(bool manual)
{
    DelayTimer::shared().setManualTime(manual);
}

bool DispatchQueue::isManualTime()
{
    return DelayTimer::shared().isManualTime();
}

void DispatchQueue::advanceTime(std::chrono::milliseconds by)
{
    DelayTimer::shared().advance(by);
}

std::chrono::steady_clock::time_point DispatchQueue::now()
{
    return DelayTimer::shared().now();
}

// Affects only later asyncAfter() calls; advanceTime() is not scaled.
void DispatchQueue::setDelayScale(double scale)
{
    gDelayScale.store(scale);
}

double DispatchQueue::delayScale()
{
    return gDelayScale.load();
}

} // namespace platform
