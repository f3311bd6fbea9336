#pragma once

#include "platform/dispatch/Wait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// A counting semaphore: signal() adds one, wait() takes one, blocking while
// the count is zero. Signals given while nobody waits are kept, so each lets
// one later wait pass at once. Safe from any thread; the semaphore must
// outlive every thread waiting on it.
class Semaphore {
public:
    explicit Semaphore(long initialCount = 0);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // True when a count was taken; false when the time-out passed first.
    bool wait(std::chrono::milliseconds timeout = kWaitForever);
    void signal();
    long count() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_available;
    long m_count;
};

} // namespace platform
