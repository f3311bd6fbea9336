#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

class LIFOOperationQueue;
class QVSyncOperation;

// Holds back new transfers: uploads, and in sync mode downloads, for any of
// three reasons, each on its own account: the owner's pause, being offline,
// maintenance. A recovery never ends the owner's pause and resume() never
// ends an outage. While held, the work queues start nothing new and a
// waiting transfer (a pass about to make one, an upload between chunks)
// blocks in waitWhileHeld(); deletes go on.
//
// Owns its lock; every function is safe from any thread. The queues outlive it.
class QVTransferGate {
public:
    // How often a transfer held back looks whether it was cancelled.
    static constexpr std::chrono::milliseconds kHeldTransferRecheck{200};

    // downloadsHeld: downloads are held along with uploads (sync mode).
    QVTransferGate(LIFOOperationQueue& uploads, LIFOOperationQueue& downloads, bool downloadsHeld);

    void suspend();
    void resume();
    // Unset values leave that reason as it is.
    void updateConnectivity(std::optional<bool> offline, std::optional<bool> maintenance);
    // Whether new transfers are held back now, for whatever reason.
    bool isSuspended() const;
    // Blocks while the operation's direction is held; false once it is cancelled.
    bool waitWhileHeld(QVSyncOperation& operation);

private:
    // Suspends or resumes the work queues after any reason changed; with m_mutex held.
    void applyLocked();

    LIFOOperationQueue& m_uploads;
    LIFOOperationQueue& m_downloads;
    const bool m_downloadsHeld;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_suspendedByOwner = false; // guarded by m_mutex
    bool m_offline = false;          // guarded by m_mutex
    bool m_maintenance = false;      // guarded by m_mutex
};
