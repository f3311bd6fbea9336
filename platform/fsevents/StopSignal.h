#pragma once

#include <atomic>
#include <thread>

namespace platform {

// A stop request that a reader thread blocked in poll() wakes up for: an
// eventfd that becomes readable, and a flag to test between reads. Also used
// by the volume monitor's thread.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // False when the descriptor could not be made; error() tells why (an errno value).
    bool isValid() const { return m_fd >= 0; }
    int error() const { return m_error; }
    // Poll this for POLLIN.
    int fd() const { return m_fd; }
    void request();
    bool isRequested() const { return m_requested; }

    // Waits for a thread that was asked to stop; called on that thread itself
    // (from one of its callbacks) it lets the thread finish on its own instead.
    static void finish(std::thread& thread);

private:
    int m_fd;
    int m_error;
    std::atomic<bool> m_requested{false};
};

} // namespace platform
