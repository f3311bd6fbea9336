#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

// Work handed to the global queue after a pause, owned by the object that
// scheduled it: destroying this cancels what has not started and waits for
// what runs, so no delayed call reaches an object that is gone.
class QVDelayedCalls {
public:
    QVDelayedCalls() = default;
    ~QVDelayedCalls();
    QVDelayedCalls(const QVDelayedCalls&) = delete;
    QVDelayedCalls& operator=(const QVDelayedCalls&) = delete;

    // Runs `work` on the global queue once `delay` has passed; nothing once closing.
    void after(std::chrono::milliseconds delay, std::function<void()> work);
    // Takes no more work and cancels what has not started; work that runs goes on.
    void close();
    // Waits until no work runs.
    void waitUntilIdle();
    // Calls waiting for their time.
    int pendingCount();
    // Runs `work` on the global queue now.
    void now(std::function<void()> work) { after(std::chrono::milliseconds(0), std::move(work)); }

private:
    void finished();

    std::mutex m_mutex;
    std::condition_variable m_done;
    std::map<quint64, platform::DispatchQueue::Delayed> m_pending;
    quint64 m_nextId = 0;
    int m_running = 0;
    bool m_closing = false;
};
