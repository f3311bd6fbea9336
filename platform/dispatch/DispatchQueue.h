#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// Blocks run in order on a queue: a serial queue with a label (one block at
// a time, in submission order, on pool threads), the global concurrent queue
// (blocks run in parallel on the shared worker pool), or the main queue
// (blocks run on the Qt main thread through queued calls on the
// application object, so they need a running event loop).
//
// sync() waits for its block and may be called from any other thread (on
// the global queue it simply runs the block on the calling thread; on a
// serial queue with nothing queued or running it does too, in the queue's
// turn: blocks queued meanwhile run after it, on a pool thread). Called
// from a block that already runs on the same queue (directly or through
// nested sync() calls), it would deadlock: that is detected, logged and the
// block runs inline instead. A sync() whose block is dropped (the queue is
// destroyed, or there is no application object for the main queue) returns
// without running it. Never sync() onto the main queue from a thread the
// main thread is waiting for.
//
// asyncAfter() hands the block to the queue once the delay has passed
// (scaled by setDelayScale(), which tests use to speed time up). Delayed
// blocks with the same due time reach the queue in submission order.
//
// Lifetime: destroying a serial queue drops the blocks it has not started
// (delayed ones included) and waits for the block in progress, unless it is
// destroyed from that block. The global and main queues live for the process.
// A block that throws is logged; the queue goes on.
class DispatchQueue {
public:
    using Block = std::function<void()>;

    // Handle of a delayed block.
    class Delayed {
    public:
        Delayed() = default;
        // True when the block will now never run; false when it already
        // started or ran, or was cancelled before.
        bool cancel();

    private:
        friend class DispatchQueue;
        explicit Delayed(std::shared_ptr<std::atomic<int>> state) : m_state(std::move(state)) {}
        std::shared_ptr<std::atomic<int>> m_state;
    };

    // A new serial queue.
    explicit DispatchQueue(const QString& label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    static DispatchQueue& global();
    static DispatchQueue& main();

    QString label() const;

    void async(Block block);
    void sync(const Block& block);
    Delayed asyncAfter(std::chrono::milliseconds delay, Block block);

    // True inside a block of this queue, also inside a block of another
    // queue that this queue's block waits for with sync(). For the main
    // queue: true on the Qt main thread.
    bool isCurrent() const;
    // The label of the queue whose block runs on this thread; the main
    // queue's label on the main thread outside any block; else empty.
    static QString currentLabel();

    // Delays passed to asyncAfter() from now on are multiplied by the scale
    // (1.0 by default; tests set e.g. 0.01). Not for production code.
    static void setDelayScale(double scale);
    static double delayScale();

    // Tests: with manual time on, asyncAfter() delays pass only as
    // advanceTime() moves the time on (QVManualClock does so as it moves), so
    // a test steps through delays instead of sleeping. Not for production code.
    static void setManualTime(bool manual);
    static bool isManualTime();
    static void advanceTime(std::chrono::milliseconds by);
    // The time those delays are measured on: the steady clock, or the manual
    // time while it is on. Other timed work of this layer (the batching window
    // of file-system events) reads it too, so one advanceTime() moves it all.
    static std::chrono::steady_clock::time_point now();

    struct Impl;

private:
    explicit DispatchQueue(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

} // namespace platform
