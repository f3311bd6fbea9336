// The start-up level machine: the gate, the executor and the procedures that
// move it.
#include "app/coordinator/QVNeoAppDelegate.h"

#include "app/coordinator/QVNeoResourcesInstaller.h"
#include "app/coordinator/Reachability.h"

#include "interfaces/BackupContract.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// The installer turns this label into the unit name com.veltranic.VaskScheduler.service, so it has
// to be the label under which the unit was installed.
const QString kSchedulerLabel = QStringLiteral("com.veltranic.VaskScheduler");
// Builds before this one kept a versions database the backup service no longer reads.
constexpr qint64 kLastBuildWithVersionsDatabase = 7100;

} // namespace

QVNeoAppDelegate::QVNeoAppDelegate(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

QVNeoAppDelegate::~QVNeoAppDelegate()
{
    close();
}

// After this no new block gets in, and the call returns once the count of admitted blocks is zero,
// so no queued lambda can touch a destroyed object.
void QVNeoAppDelegate::close()
{
    std::unique_lock lock(m_blocksMutex);
    m_closing = true;
    for (platform::DispatchQueue::Delayed& delayed : m_delayed) {
        // A cancelled block never reaches its leaveBlock(), so its count is taken back here. With
        // two timers pending and one already running, the count goes from 2 to 1 and the loop
        // below waits for the running one.
        if (delayed.cancel())
            --m_blocksInFlight;
    }
    // A level run may wait for the main thread; let it have it meanwhile.
    const bool onMainThread = QCoreApplication::instance()
                              && QThread::currentThread() == QCoreApplication::instance()->thread();
    while (m_blocksInFlight > 0) {
        if (!onMainThread) {
            m_blocksDone.wait(lock);
            continue;
        }
        // The lock is released while events are handled, because handlers and finishing blocks
        // need it in enterBlock() and leaveBlock(). The short timed wait afterwards keeps the loop
        // from spinning.
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        lock.lock();
        m_blocksDone.wait_for(lock, std::chrono::milliseconds(1));
    }
}

// Admission and counting happen under one lock: a block is either refused or already counted when
// close() looks. Each true answer must be paired with one leaveBlock().
bool QVNeoAppDelegate::enterBlock()
{
    std::lock_guard lock(m_blocksMutex);
    if (m_closing)
        return false;
    ++m_blocksInFlight;
    return true;
}

void QVNeoAppDelegate::leaveBlock()
{
    // The notification is sent with the lock held, so close() cannot return, and the condition
    // variable cannot be destroyed, before notify_all() is done.
    std::lock_guard lock(m_blocksMutex);
    --m_blocksInFlight;
    m_blocksDone.notify_all();
}

// The timer counts as in flight from the moment it is scheduled, not from when it fires. During
// closing the work is silently dropped.
void QVNeoAppDelegate::scheduleDelayed(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (!enterBlock())
        return;
    std::lock_guard lock(m_blocksMutex);
    m_delayed << platform::DispatchQueue::global().asyncAfter(delay, [this, work = std::move(work)] {
        work();
        leaveBlock();
    });
}

void QVNeoAppDelegate::runOnMainThread(const std::function<void()>& work)
{
    // On the main thread the work runs directly, since waiting there for the thread's own queue
    // would block the very thread that has to serve it.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        work();
        return;
    }
    platform::DispatchQueue::main().sync(work);
}

int QVNeoAppDelegate::startOperationLevel() const
{
    QMutexLocker lock(&m_levelMutex);
    return m_level;
}

void QVNeoAppDelegate::setStartOperationLevel(int level)
{
    {
        QMutexLocker lock(&m_levelMutex);
        // Setting the current level again changes nothing: m_entered keeps its entry and no signal
        // goes out, so this call cannot be used to repeat a level.
        if (m_level == level)
            return;
        QV_LOG("Start-up level moves from %d to %d", m_level, level);
        m_level = level;
        // A new level: whatever ran before is finished or superseded.
        m_entered.clear();
    }
    // Emitted after the lock is released, so a directly connected slot can call
    // startOperationLevel() or move the level again.
    emit levelChanged(level);
}

void QVNeoAppDelegate::setInternetReachable(Reachability* reachability) { m_internetReachable = reachability; }

// Forgets that the current level has run, so the next check that finds the cloud on runs it again.
// Levels still in m_running stay blocked until they end.
void QVNeoAppDelegate::releaseRestingLevel()
{
    QMutexLocker lock(&m_levelMutex);
    m_entered.clear();
}

// The gate for level runs: only a usable connection together with kCloudOn dispatches the current
// level. Every other outcome releases the level, so it can run again once the cloud is back.
void QVNeoAppDelegate::checkNetworkStatus()
{
    Reachability* monitor = m_internetReachable;
    const bool online = monitor && monitor->reachableOverWiFi();
    if (!monitor || monitor->currentConnection() == Reachability::Connection::unavailable) {
        QV_LOG("Offline");
        m_worldReachability = false;
        // The cloud status is dropped along with the network, so a returning connection alone does
        // not start a level; the status must first be set to on again.
        m_cloudReachability = kCloudOff;
        releaseRestingLevel();
        if (m_deps.actions)
            m_deps.actions->updateCloudStatus(online, kCloudOff);
        return;
    }
    m_worldReachability = true;
    // One copy is taken, so the status reported to the actions is the one the switch decides on.
    const CloudStatus status = m_cloudReachability;
    if (m_deps.actions)
        m_deps.actions->updateCloudStatus(online, status);
    switch (status) {
    case kCloudOn:
        QV_LOG("Cloud on!");
        dispatchApplicationLevel();
        return;
    case kCloudConnecting:
        QV_LOG("Connecting to api!");
        break;
    case kCloudMaintenance:
        QV_LOG("Cloud in maint!");
        break;
    case kCloudDisabled:
        QV_LOG("Cloud disabled!");
        break;
    default:
        QV_LOG("Cloud off!");
        break;
    }
    releaseRestingLevel();
}

void QVNeoAppDelegate::dispatchApplicationLevel()
{
    if (!enterBlock())
        return;
    platform::DispatchQueue::global().async([this] {
        executeApplicationLevel();
        leaveBlock();
    });
}

// m_running bars two runs of a level at once, m_entered bars a repeat after the run. Level 6, for
// example, goes into both; when its run ends it stays in m_entered and further online checks are
// refused, until an offline check or a level change clears that set.
bool QVNeoAppDelegate::beginLevel(int level)
{
    QMutexLocker lock(&m_levelMutex);
    if (m_running.contains(level) || m_entered.contains(level))
        return false;
    m_running.insert(level);
    m_entered.insert(level);
    return true;
}

void QVNeoAppDelegate::endLevelRun(int level)
{
    QMutexLocker lock(&m_levelMutex);
    m_running.remove(level);
}

void QVNeoAppDelegate::executeApplicationLevel()
{
    // The level is read when the block runs, not when it was dispatched, and this one value serves
    // to the end: the work may move m_level, and endLevelRun() must remove the level that
    // beginLevel() inserted.
    const int level = startOperationLevel();
    if (!beginLevel(level)) {
        QV_DEBUG(QStringLiteral("coordinator"), "Application level %d runs already", level);
        return;
    }
    QV_LOG("Executing application level %d", level);
    // The welcome step finishes on the main thread before the level's work begins. Capturing by
    // reference is fine because the call waits for the lambda.
    if (m_deps.actions)
        runOnMainThread([&] { m_deps.actions->welcomeProcedureForLevel(level); });
    runLevelWork(level);
    endLevelRun(level);
}

void QVNeoAppDelegate::runLevelWork(int level)
{
    StartupLevelActions* actions = m_deps.actions;
    switch (level) {
    case kLevelMenuBar:
        if (actions)
            runOnMainThread([actions] { actions->allocMenuBar(); });
        return;
    case kLevelUpgrades:
        runUpgrades();
        return;
    case kLevelAccountInfo:
        if (actions)
            actions->retrieveClientAccountInfo();
        return;
    case kLevelInstall:
        installResources();
        return;
    case kLevelDevicePresence:
        if (actions)
            actions->checkDevicePresence();
        return;
    case kLevelRegistration:
        if (actions) {
            actions->registerAccessAndUpdate();
            // A failed registration brings this level back after a pause, so it can run many
            // times; the exchange lets only the first run schedule the backup info registration.
            if (!m_backupInfoRegistrationScheduled.exchange(true))
                actions->scheduleBackupInfoRegistration();
        }
        return;
    // This level and the next two do not wait for an answer: they move on at once, even when there
    // are no actions or no installer to call.
    case kLevelUsedSize:
        if (actions)
            actions->retrieveUsedSizeInfo();
        finishImmediateLevel(level);
        return;
    case kLevelTaskList:
        if (actions)
            actions->retrieveTaskList();
        finishImmediateLevel(level);
        return;
    case kLevelScheduler:
        if (m_deps.installer)
            m_deps.installer->startDaemonForIdentifier(kSchedulerLabel);
        finishImmediateLevel(level);
        return;
    case kLevelRegistrationFailed:
        QV_LOG("You can't start QuarnDrive. Please contact support.");
        scheduleRegistrationRetry();
        return;
    default:
        return; // -1, 0, 6 and 11 wait for the user or rest
    }
}

// Called from inside the level's own run. The next level can be dispatched at once because its
// number differs from the one still in m_running.
void QVNeoAppDelegate::finishImmediateLevel(int level)
{
    setStartOperationLevel(level == kLevelScheduler ? kLevelDone : level + 1);
    checkNetworkStatus();
}

// The pause runs on a timer rather than a sleeping worker, so a quit need not wait for it.
void QVNeoAppDelegate::scheduleRegistrationRetry()
{
    scheduleDelayed(m_deps.registrationRetryDelay, [this] {
        setStartOperationLevel(kLevelRegistration);
        checkNetworkStatus();
    });
}

void QVNeoAppDelegate::runUpgrades()
{
    // An unknown version counts as 0 and is treated as old: 7100 or no version removes the
    // database, 7101 skips this. A failed removal, which includes a file that is not there, is
    // only logged and does not hold up the level.
    if (m_plistVersion.value_or(0) <= kLastBuildWithVersionsDatabase) {
        const QString path = QDir(platform::paths::applicationSupport())
                                 .filePath(backupcontract::kDataFolder + u'/' + backupcontract::kVersionsDatabase);
        if (!QFile::remove(path))
            QV_LOG("Remove Item Error");
    }
    setStartOperationLevel(kLevelAccountInfo);
    checkNetworkStatus();
}

void QVNeoAppDelegate::reAuthentication()
{
    // Repeated requests collapse into one until reauthProcedure() or loginProcedureReturnOk()
    // clears the flag. accountInfoAnsweredWithError() sets it too, so a request after that is
    // ignored.
    if (m_isReauthState.exchange(true))
        return;
    setStartOperationLevel(kLevelReauthentication);
    scheduleDelayed(m_deps.reauthenticationRestartDelay, [this] { restartAfterReauthentication(); });
}

void QVNeoAppDelegate::restartAfterReauthentication()
{
    // The connections are closed before the check, since the check may dispatch the level to
    // another thread straight away.
    if (m_deps.actions)
        m_deps.actions->closeServiceConnections();
    checkNetworkStatus();
    if (m_deps.actions)
        m_deps.actions->watchRestoreApp();
}

void QVNeoAppDelegate::accountInfoAnsweredWithError()
{
    // The level has to be compared before the next step overwrites it. Unlike reAuthentication(),
    // this path goes on without a delay.
    if (startOperationLevel() >= kLevelWelcome && m_deps.actions)
        m_deps.actions->closeServiceConnections();
    setStartOperationLevel(kLevelReauthentication);
    m_isReauthState = true;
    checkNetworkStatus();
}

void QVNeoAppDelegate::reauthProcedure()
{
    // Start-up resumes at the account info here, while loginProcedureReturnOk() goes back to the
    // menu bar level.
    m_isReauthState = false;
    setStartOperationLevel(kLevelAccountInfo);
    checkNetworkStatus();
}

void QVNeoAppDelegate::loginProcedureReturnOk()
{
    m_isReauthState = false;
    setStartOperationLevel(kLevelMenuBar);
    checkNetworkStatus();
}
