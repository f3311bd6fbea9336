#include "services/backup/BackupHolds.h"

#include "interfaces/BackupContract.h"

using namespace qbackupstatus;

bool BackupHolds::set(Hold hold, bool held)
{
    std::lock_guard lock(m_mutex);
    const unsigned before = m_held;
    m_held = held ? (m_held | bit(hold)) : (m_held & ~bit(hold));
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
    if ((m_held & bit(Hold::User)) == 0 && (m_held & bit(Hold::Scheduler)) != 0)
        return qbackupdStatusPauseByScheduler;
    return qbackupdStatusPause;
}
