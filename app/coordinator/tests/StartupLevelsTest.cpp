/*
 * Drives the startup state machine through its numbered levels with fake actions, and checks which
 * levels it visits, where it rests and how often actions run. Levels advance while the gate is
 * open, that is, with the network reachable and the cloud on; the tests move both through the
 * monitor's flags and the cloud status. Work can finish after the call that caused it, so the
 * tests wait for a condition while the event loop runs and then compare exact counts. Many of them
 * set a starting level while the gate is still closed and then go online. An action can be held,
 * which keeps its level running, or left unanswered, which leaves the level waiting.
 */
#include "app/coordinator/QVNeoAppDelegate.h"
#include "app/coordinator/Reachability.h"
#include "app/coordinator/tests/FakeStartupActions.h"

#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <memory>

namespace {

// An upper limit, not a delay: a wait ends as soon as its condition holds, so it takes this long
// only when a test fails.
constexpr int kMarkerWaitMs = 60000;

// A machine with fake actions, watching a monitor whose flags the test sets.
class StartupLevelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVNeoAppDelegate::Dependencies dependencies;
        dependencies.actions = &actions;
        dependencies.data = &data;
        // Both delays are cut to 1 ms, so that repeated retries and the restart after signing in
        // again fit easily into the waits.
        dependencies.registrationRetryDelay = std::chrono::milliseconds(1);
        dependencies.reauthenticationRestartDelay = std::chrono::milliseconds(1);
        machine = std::make_unique<QVNeoAppDelegate>(dependencies);
        // The fake actions get a pointer back to the machine, which can be set only once the
        // machine exists.
        actions.machine = machine.get();
        machine->setPlistVersion(59200);
        // The monitor reads its flags from the test, and both of its callbacks run the same check,
        // so a change in either direction ends in checkNetworkStatus().
        monitor = std::make_unique<Reachability>([this] { return std::optional<quint32>(flags.load()); });
        monitor->whenReachable = [this](Reachability&) { machine->checkNetworkStatus(); };
        monitor->whenUnreachable = [this](Reachability&) { machine->checkNetworkStatus(); };
        machine->setInternetReachable(monitor.get());
    }

    void TearDown() override
    {
        // A test that failed midway may have left an action held. It is let go first, so that no
        // level is still blocked when the machine is destroyed. The machine then goes before the
        // monitor, the actions and the data it points to.
        actions.release();
        machine.reset();
    }

    void goOnline(CloudStatus status = kCloudOn)
    {
        // Network and cloud are both set before notifying starts, because starting reports the
        // current state at once, and the gate then has to find the cloud on.
        flags = Reachability::kReachable;
        machine->setCloudReachability(status);
        monitor->startNotifying();
    }

    bool waitForLevel(int level)
    {
        return QTest::qWaitFor([&] { return machine->startOperationLevel() == level; }, kMarkerWaitMs);
    }

    bool waitForCalls(const QString& name, int count)
    {
        // The count may already be higher when it is looked at, hence ">=". Tests that need an
        // exact number compare it afterwards.
        return QTest::qWaitFor([&] { return actions.calls(name) >= count; }, kMarkerWaitMs);
    }

    // The machine has come to rest at `level` with its welcome shown.
    bool waitForRestAt(int level)
    {
        // The level number alone could match before the welcome is shown, so both are awaited.
        // Earlier welcomes stay in the list: when a level is reached a second time, the number
        // alone decides.
        return QTest::qWaitFor([&] {
            return machine->startOperationLevel() == level && actions.welcomedLevels().contains(level);
        }, kMarkerWaitMs);
    }

    platform::testing::TemporaryHome home;
    QVSharedNeoData data;
    FakeStartupActions actions;
    std::atomic<quint32> flags{0};
    std::unique_ptr<QVNeoAppDelegate> machine;
    std::unique_ptr<Reachability> monitor;
};

TEST_F(StartupLevelsTest, SignInDrivesEveryLevelToDone)
{
    std::vector<int> levels;
    // The direct connection records a level inside the signal itself, so the list is not behind
    // the machine when a wait ends.
    QObject::connect(machine.get(), &QVNeoAppDelegate::levelChanged, machine.get(),
                     [&](int level) { levels.push_back(level); }, Qt::DirectConnection);
    goOnline();
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelSignIn));
    machine->loginProcedureReturnOk();
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelDone));
    // The machine starts at level 0, so 0 is welcomed but not signalled as a change. Level 6 is
    // not on the path of a start without failures.
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
    EXPECT_EQ(actions.welcomedLevels(), (QList<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
    // The welcome of the last level does not show that this call has been made, so it is awaited
    // separately.
    ASSERT_TRUE(waitForCalls(QStringLiteral("attachCloneDaemon"), 1));
    for (const char* call : {"allocMenuBar", "retrieveClientAccountInfo", "checkDevicePresence",
                             "registerAccessAndUpdate", "scheduleBackupInfoRegistration", "retrieveUsedSizeInfo",
                             "retrieveTaskList"})
        EXPECT_EQ(actions.calls(call), 1) << call;
}

TEST_F(StartupLevelsTest, UnknownDeviceWaitsAtWelcome)
{
    actions.deviceKnown = false;
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelAccountInfo);
    goOnline();
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelWelcome));
    // Reruns of a resting level show nothing new.
    machine->checkNetworkStatus();
    machine->checkNetworkStatus();
    // It takes a change of level from outside to get past the welcome; the checks before it must
    // not do that.
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelRegistration);
    machine->checkNetworkStatus();
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelDone));
    EXPECT_EQ(actions.welcomedLevels().count(QVNeoAppDelegate::kLevelWelcome), 1);
}

TEST_F(StartupLevelsTest, ClosedGateHoldsTheMachineUntilNetworkAndCloudAreBack)
{
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelMenuBar);
    monitor->startNotifying(); // offline: reports once
    EXPECT_EQ(actions.reportedStatuses(), QList<CloudStatus>{kCloudOff});
    EXPECT_FALSE(machine->worldReachability());

    // With the network up but the cloud not on, each round reports its status and no level runs.
    // The flags drop to 0 at the end so that the next rise is a change again, and the status is
    // set anew because an outage turns the cloud off.
    for (const CloudStatus status : {kCloudOff, kCloudMaintenance, kCloudDisabled}) {
        machine->setCloudReachability(status);
        flags = Reachability::kReachable;
        monitor->flagsChanged(flags);
        // This answer is about the network alone: it is true here although the cloud is not on.
        EXPECT_TRUE(machine->worldReachability());
        EXPECT_EQ(actions.reportedStatuses().last(), status);
        flags = 0;
        monitor->flagsChanged(flags);
    }
    EXPECT_TRUE(actions.welcomedLevels().isEmpty());
    EXPECT_EQ(machine->startOperationLevel(), QVNeoAppDelegate::kLevelMenuBar);

    machine->setCloudReachability(kCloudOn);
    flags = Reachability::kReachable;
    monitor->flagsChanged(flags);
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelDone));
}

TEST_F(StartupLevelsTest, LevelStillRunningWhenTheGateReopensIsNotStartedAgain)
{
    // A held action does not finish until release(), so its level stays in the running state.
    actions.hold(QStringLiteral("retrieveClientAccountInfo"));
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelAccountInfo);
    goOnline();
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.isHolding(); }, kMarkerWaitMs));
    // While the level runs, every pass of the gate leaves it alone.
    for (int i = 0; i < 5; ++i)
        machine->checkNetworkStatus();
    // A whole outage passes while the action is held. The gate opens again once the cloud is set
    // to on, and the check that follows must find the level still busy.
    flags = 0;
    monitor->flagsChanged(flags);
    flags = Reachability::kReachable;
    monitor->flagsChanged(flags); // the cloud is "off" after an outage until the poll says otherwise
    machine->setCloudReachability(kCloudOn);
    machine->checkNetworkStatus();
    actions.release();
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelDone));
    EXPECT_EQ(actions.calls(QStringLiteral("retrieveClientAccountInfo")), 1)
        << "a level still running when the gate reopens is not started again";
}

TEST_F(StartupLevelsTest, WaitingLevelRunsAgainOnlyAfterAnOutage)
{
    // Unlike a held action, an unanswered one has ended; the level is left waiting for a result
    // that does not come.
    actions.setUnanswered(QStringLiteral("retrieveClientAccountInfo"));
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelAccountInfo);
    goOnline();
    ASSERT_TRUE(waitForCalls(QStringLiteral("retrieveClientAccountInfo"), 1));
    // These passes must not repeat the request. The 2 welcomes counted below are the first run and
    // the one after the outage, so a rerun here would make them more.
    for (int i = 0; i < 5; ++i)
        machine->checkNetworkStatus();
    flags = 0;
    monitor->flagsChanged(flags);
    // The outage has turned the cloud off. It is set to on before the network returns, or the gate
    // would stay closed.
    machine->setCloudReachability(kCloudOn);
    flags = Reachability::kReachable;
    monitor->flagsChanged(flags);
    ASSERT_TRUE(waitForCalls(QStringLiteral("retrieveClientAccountInfo"), 2));
    EXPECT_EQ(actions.welcomedLevels().count(QVNeoAppDelegate::kLevelAccountInfo), 2);
    EXPECT_EQ(machine->startOperationLevel(), QVNeoAppDelegate::kLevelAccountInfo);
}

TEST_F(StartupLevelsTest, NoLevelRunsTwiceAtOnce)
{
    actions.hold(QStringLiteral("checkDevicePresence"));
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelDevicePresence);
    goOnline();
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.isHolding(); }, kMarkerWaitMs));
    // Passes made during the run must neither start the action again nor save up a rerun for after
    // the release. One call and one welcome at the end show both.
    for (int i = 0; i < 20; ++i)
        machine->checkNetworkStatus();
    actions.release();
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelDone));
    EXPECT_EQ(actions.calls(QStringLiteral("checkDevicePresence")), 1);
    EXPECT_EQ(actions.welcomedLevels().count(QVNeoAppDelegate::kLevelDevicePresence), 1);
}

TEST_F(StartupLevelsTest, FailedRegistrationLoopsThroughTheRetryLevelWithOneTimer)
{
    // Six failures mean seven attempts, and the retry level is entered once after each failure: 7
    // calls and 6 visits. A second retry timer running beside the first could push the counts up.
    actions.registrationFailures = 6;
    std::atomic<int> retryLevels{0};
    QObject::connect(machine.get(), &QVNeoAppDelegate::levelChanged, machine.get(), [&](int level) {
        retryLevels += level == QVNeoAppDelegate::kLevelRegistrationFailed;
    }, Qt::DirectConnection);
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelRegistration);
    goOnline();
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelDone));
    EXPECT_EQ(actions.calls(QStringLiteral("registerAccessAndUpdate")), 7);
    EXPECT_EQ(retryLevels.load(), 6);
    EXPECT_EQ(actions.calls(QStringLiteral("scheduleBackupInfoRegistration")), 1);
}

TEST_F(StartupLevelsTest, DoneLevelDoesNotShowTheWelcomeAgainOnReachabilityChanges)
{
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelUsedSize);
    goOnline();
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelDone));
    for (int i = 0; i < 5; ++i)
        machine->checkNetworkStatus();
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelDone); // unchanged level: nothing moves
    machine->checkNetworkStatus();
    // A marker: a later level change is seen, so the earlier passes were handled.
    machine->reAuthentication();
    ASSERT_TRUE(waitForCalls(QStringLiteral("watchRestoreApp"), 1));
    EXPECT_EQ(actions.welcomedLevels().count(QVNeoAppDelegate::kLevelDone), 1);
}

TEST_F(StartupLevelsTest, ReauthenticationIsEnteredOnceAndLeftBySigningInAgain)
{
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelTaskList);
    goOnline();
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelDone));
    machine->reAuthentication();
    // The second call finds the state already entered and must do nothing, so the services are
    // closed once.
    machine->reAuthentication();
    EXPECT_TRUE(machine->isReauthState());
    // Checked without waiting: state and level change inside the call, while the actions may
    // follow later.
    EXPECT_EQ(machine->startOperationLevel(), QVNeoAppDelegate::kLevelReauthentication);
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelReauthentication));
    ASSERT_TRUE(waitForCalls(QStringLiteral("watchRestoreApp"), 1));
    EXPECT_EQ(actions.calls(QStringLiteral("closeServiceConnections")), 1);

    machine->reauthProcedure();
    EXPECT_FALSE(machine->isReauthState());
    ASSERT_TRUE(waitForRestAt(QVNeoAppDelegate::kLevelDone));
    // The first start began at the task list, beyond the account info, so this one call comes from
    // signing in again: the machine goes back through that level and not straight to done.
    EXPECT_EQ(actions.calls(QStringLiteral("retrieveClientAccountInfo")), 1);
    EXPECT_EQ(actions.calls(QStringLiteral("closeServiceConnections")), 1);
    EXPECT_EQ(actions.calls(QStringLiteral("watchRestoreApp")), 1);
}

TEST_F(StartupLevelsTest, AccountInfoErrorClosesServicesOnlyFromWelcomeOn)
{
    struct Case {
        int level;
        int closes;
    };
    // The monitor is not started in this test, so the gate stays closed and no level runs by
    // itself between the cases.
    for (const Case& c : {Case{QVNeoAppDelegate::kLevelAccountInfo, 0}, Case{QVNeoAppDelegate::kLevelWelcome, 1},
                          Case{QVNeoAppDelegate::kLevelDone, 1}}) {
        // The fake's count adds up over the cases, so the difference is compared.
        const int before = actions.calls(QStringLiteral("closeServiceConnections"));
        machine->setStartOperationLevel(c.level);
        machine->accountInfoAnsweredWithError();
        EXPECT_EQ(actions.calls(QStringLiteral("closeServiceConnections")) - before, c.closes) << c.level;
        EXPECT_EQ(machine->startOperationLevel(), QVNeoAppDelegate::kLevelReauthentication);
        EXPECT_TRUE(machine->isReauthState());
    }
}

} // namespace
