/*
 * Plays the part of the services behind the start-up levels and drives the state machine with
 * their answers. Most actions go through count(), which records the call, blocks it while its name
 * is held and says whether it is to be answered; an answer is a move() to the next level. One
 * mutex guards the records and the hold state, and it is released before move(), so that the
 * machine can call back into this object.
 */
#include "app/coordinator/tests/FakeStartupActions.h"

int FakeStartupActions::calls(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    // A name that was never counted gives 0.
    return m_calls.value(name);
}

QList<int> FakeStartupActions::welcomedLevels() const
{
    std::lock_guard lock(m_mutex);
    return m_welcomed;
}

QList<CloudStatus> FakeStartupActions::reportedStatuses() const
{
    std::lock_guard lock(m_mutex);
    return m_statuses;
}

// One name at a time: a second hold() replaces the first. It must be set before the call arrives.
void FakeStartupActions::hold(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_held = name;
}

void FakeStartupActions::release()
{
    std::lock_guard lock(m_mutex);
    // Clearing the name is what lets the waiter go on, since the predicate in count() compares
    // against it; a notification alone would send it back to waiting.
    m_held.clear();
    m_released.notify_all();
}

bool FakeStartupActions::isHolding() const
{
    std::lock_guard lock(m_mutex);
    return m_holding;
}

void FakeStartupActions::setUnanswered(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_unanswered = name;
}

bool FakeStartupActions::count(const QString& name)
{
    std::unique_lock lock(m_mutex);
    ++m_calls[name];
    if (m_held == name) {
        m_holding = true;
        // The wait gives up the mutex, so calls(), isHolding() and release() work from other
        // threads meanwhile. The blocked call is already counted.
        m_released.wait(lock, [&] { return m_held != name; });
        m_holding = false;
    }
    return m_unanswered != name;
}

// Runs on the caller's thread before the action returns, so `machine` must be set before the first
// answered call.
void FakeStartupActions::move(int level)
{
    machine->setStartOperationLevel(level);
    machine->checkNetworkStatus();
}

void FakeStartupActions::welcomeProcedureForLevel(int level)
{
    std::lock_guard lock(m_mutex);
    m_welcomed << level;
}

void FakeStartupActions::allocMenuBar()
{
    if (!count(QStringLiteral("allocMenuBar")))
        return;
    move(QVNeoAppDelegate::kLevelUpgrades);
}

void FakeStartupActions::retrieveClientAccountInfo()
{
    if (!count(QStringLiteral("retrieveClientAccountInfo")))
        return;
    move(QVNeoAppDelegate::kLevelInstall);
}

void FakeStartupActions::checkDevicePresence()
{
    if (!count(QStringLiteral("checkDevicePresence")))
        return;
    move(deviceKnown ? QVNeoAppDelegate::kLevelRegistration : QVNeoAppDelegate::kLevelWelcome);
}

void FakeStartupActions::registerAccessAndUpdate()
{
    if (!count(QStringLiteral("registerAccessAndUpdate")))
        return;
    bool fail = false;
    {
        // The block ends the lock before move(), because std::mutex cannot be locked again by the
        // same thread. With registrationFailures at 2, two calls move to the failed level and the
        // third to the used-size level.
        std::lock_guard lock(m_mutex);
        fail = registrationFailures > 0;
        registrationFailures -= fail ? 1 : 0;
    }
    move(fail ? QVNeoAppDelegate::kLevelRegistrationFailed : QVNeoAppDelegate::kLevelUsedSize);
}

// The result of count() is ignored here and in the similar actions below: they move no level, so
// setUnanswered() makes no difference to them, while hold() still does.
void FakeStartupActions::scheduleBackupInfoRegistration() { count(QStringLiteral("scheduleBackupInfoRegistration")); }
void FakeStartupActions::retrieveUsedSizeInfo() { count(QStringLiteral("retrieveUsedSizeInfo")); }
void FakeStartupActions::retrieveTaskList() { count(QStringLiteral("retrieveTaskList")); }

void FakeStartupActions::attachCloneDaemon() { count(QStringLiteral("attachCloneDaemon")); }

void FakeStartupActions::updateCloudStatus(bool, CloudStatus status)
{
    std::lock_guard lock(m_mutex);
    m_statuses << status;
}

void FakeStartupActions::closeServiceConnections() { count(QStringLiteral("closeServiceConnections")); }
void FakeStartupActions::watchRestoreApp() { count(QStringLiteral("watchRestoreApp")); }
