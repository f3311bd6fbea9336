#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// Why the backup is held back. The user's pause, each window that holds the
// backup while it is open (the preferences, the restore application), the
// scheduler's pause, a server in maintenance and an account whose space is
// used up are separate holds: each is set and lifted only by its own source
// (a "no limit" notice never ends the user's pause, a window that closes
// never ends it either), and the backup runs only while none is held.
// Safe from any thread.
class BackupHolds {
public:
    // In the order clients are told of them: what the user can lift first.
    enum class Hold { User, Preferences, Restore, Scheduler, Maintenance, SpaceLimit };

    // The hold a window's name stands for; none for a name that is no window's.
    static std::optional<Hold> windowHold(const QString& window);

    // Sets or lifts one hold; true when that changed anything.
    bool set(Hold hold, bool held);
    bool holds(Hold hold) const;
    bool any() const;
    // The paused status clients are shown while something holds: the
    // scheduler's when nothing but the scheduler, maintenance or the space
    // limit holds, else the ordinary pause. Nothing while free.
    std::optional<QString> pausedStatus() const;
    // The contract's names of the holds held, in the order of Hold.
    QStringList names() const;

private:
    static unsigned bit(Hold hold) { return 1U << static_cast<unsigned>(hold); }

    mutable std::mutex m_mutex;
    unsigned m_held = 0;   // guarded by m_mutex
};
