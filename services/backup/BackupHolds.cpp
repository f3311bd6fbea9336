/*
 * Keeps each reason for pausing as one bit of a single mask, so lifting one hold leaves the others
 * as they were. The methods that read or change the mask lock the mutex and do not call one
 * another, since it is not recursive.
 */
#include "services/backup/BackupHolds.h"

#include "interfaces/BackupContract.h"

using namespace qbackupstatus;

std::optional<BackupHolds::Hold> BackupHolds::windowHold(const QString& window)
{
    if (window == kHoldPreferences)
        return Hold::Preferences;
    if (window == kHoldRestore)
        return Hold::Restore;
    return std::nullopt;
}

bool BackupHolds::set(Hold hold, bool held)
{
    std::lock_guard lock(m_mutex);
    const unsigned before = m_held;
    m_held = held ? (m_held | bit(hold)) : (m_held & ~bit(hold));
    // Setting a hold that is already set leaves the mask equal, so a repeated notice reports no
    // change.
    return m_held != before;
}

bool BackupHolds::holds(Hold hold) const
{
    std::lock_guard lock(m_mutex);
    return (m_held & bit(hold)) != 0;
}

bool BackupHolds::any() const
{
    std::lock_guard lock(m_mutex);
    return m_held != 0;
}

std::optional<QString> BackupHolds::pausedStatus() const
{
    std::lock_guard lock(m_mutex);
    if (m_held == 0)
        return std::nullopt;
    const unsigned shownAsPause = bit(Hold::User) | bit(Hold::Preferences) | bit(Hold::Restore);
    // Scheduler with SpaceLimit gives the scheduler's status; User added to them, or SpaceLimit
    // alone, gives the ordinary pause.
    if ((m_held & shownAsPause) == 0 && (m_held & bit(Hold::Scheduler)) != 0)
        return qbackupdStatusPauseByScheduler;
    return qbackupdStatusPause;
}

QStringList BackupHolds::names() const
{
    std::lock_guard lock(m_mutex);
    QStringList held;
    // The contract lists the names hold by hold, in the order of Hold.
    for (qsizetype index = 0; index < kHoldNames.size(); ++index) {
        if ((m_held & (1U << unsigned(index))) != 0)
            held << kHoldNames.at(index);
    }
    return held;
}
