#pragma once

#include <QString>

#include <mutex>
#include <optional>

// Why the backup is held back. The user's pause, the scheduler's pause, an
// account whose space is used up and a server in maintenance are separate
// holds: each is set and lifted only by its own source (a "no limit" notice
// never ends the user's pause), and the backup runs only while none is held.
// Safe from any thread.
class BackupHolds {
public:
    enum class Hold { User, Scheduler, SpaceLimit, Maintenance };

    // Sets or lifts one hold; true when that changed anything.
    bool set(Hold hold, bool held);
    bool holds(Hold hold) const;
    bool any() const;
    // The paused status clients are shown while something holds: the user's own
    // pause first (it is the one the user can lift), then the scheduler's; the
    // space limit and maintenance show as an ordinary pause. Nothing while free.
    std::optional<QString> pausedStatus() const;

private:
    static unsigned bit(Hold hold) { return 1U << static_cast<unsigned>(hold); }

    mutable std::mutex m_mutex;
    unsigned m_held = 0;   // guarded by m_mutex
};
