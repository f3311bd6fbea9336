#pragma once

#include <condition_variable>
#include <mutex>

// A one-way cancel flag that sleepers can wait on: whoever waits through
// waitFor() wakes the moment cancel() is called, so a cancelled exchange never
// sits out a retry pause. Safe on any thread.
class QVCancellation {
public:
    void cancel();
    bool isCancelled() const;
    // Blocks for up to `seconds`; true when cancelled (before or during the wait).
    bool waitFor(double seconds) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_cancelled = false;
};
