// The service object with a fake engine: pause and resume, backup sets and
// exclusions, and the answers that need no engine.
#include "interfaces/BackupContract.h"
#include "services/backup/QNeoBackupDConfig.h"
#include "services/backup/QVSyncClientBackupEngine.h"
#include "services/backup/qbackup_xpc.h"
#include "services/backup/tests/ServiceFixture.h"

#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/snapshot/DirSnapshot.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <thread>

using namespace qbackupstatus;

namespace {

// Adds a one-call reader of the shown status to the fixture. The tests below work on the fixture's
// own service, config, home, recorded notices and raw engine pointer, so whatever a test changes
// stays in force for its later steps.
class ServiceTest : public ServiceFixture {
protected:
    // The reply lands in a local through a reference, so this works because the service calls back
    // before it returns. An answer given later would write to a string that is gone.
    QString status()
    {
        QString answer;
        service->getBackupStatusforMenuBar([&](const QVariantMap& r) { answer = r.value("status").toString(); });
        return answer;
    }

};

} // namespace

TEST_F(ServiceTest, StartUpWithoutBackupSetsEndsIdle)
{
    EXPECT_EQ(status(), qbackupdStatusIdle);
    QVariantMap reply;
    service->getBackupStatus([&](const QVariantMap& r) { reply = r; });
    // Info is kept per status, so the bootstrapping entry can still be read after the status has
    // moved on to idle. The whole map is compared: a further task, or another state of this one,
    // would fail here.
    EXPECT_EQ(reply.value("info").toMap().value(qbackupdStatusBootStrapping).toMap().value("tasks_status"),
              QVariant(QVariantMap{{"other_tasks", "completed"}}));
    quint64 chunk = 0;
    service->preferredChunkSize([&](quint64 size) { chunk = size; });
    // 25 * 1024 * 1024 = 26214400.
    EXPECT_EQ(chunk, 26214400u);
    EXPECT_TRUE(service->preliminiaryTaskIsDone());
}

// The process's end cancels start-up's waits whether or not start-up has made its engine yet.
TEST(ServiceStartUp, EndingCancelsTheEnginesSnapshotWaitsBeforeAndAfterItIsMade)
{
    // Declared first so that it is destroyed last, after the config and the service built under
    // it.
    platform::testing::TemporaryHome home;
    QNeoBackupDConfig config{QNeoBackupDConfig::Dependencies()};
    // An observer only: the service owns the engine through the unique_ptr that the factory
    // returns, so this pointer is good for as long as the service lives.
    FakeBackupEngine* engine = nullptr;
    qbackup_xpc::Dependencies dependencies;
    dependencies.makeEngine = [&](QNeoBackupDConfig&, QVSyncClientDelegate&) {
        auto made = std::make_unique<FakeBackupEngine>();
        // The address has to be taken before the return, which moves the ownership out of this
        // lambda.
        engine = made.get();
        return made;
    };
    qbackup_xpc service(config, std::move(dependencies));
    // Nothing has been started at this point, so the service has to remember the request and hand
    // it to the engine later.
    service.cancelStartUpWaits();
    service.startService();
    // Stops the test here if the factory never ran, as the next lines dereference the pointer.
    ASSERT_TRUE(engine);
    // One cancel has arrived although none was asked for since startService, so it is the early
    // one passed on. The second call then reaches the engine directly and brings the count to 2.
    EXPECT_EQ(engine->waitCancels, 1);
    service.cancelStartUpWaits();
    EXPECT_EQ(engine->waitCancels, 2);
}

// Without a trusted server the service says so, starts nothing, and goes on once one answers;
// the end of the process ends the wait.
TEST(ServiceStartUp, WaitsForATrustedServerAndSaysSo)
{
    platform::testing::TemporaryHome home;
    QNeoBackupDConfig config{QNeoBackupDConfig::Dependencies()};
    // Atomic because the factory runs on the start-up thread while the test's own thread reads the
    // pointer.
    std::atomic<FakeBackupEngine*> engine{nullptr};
    qbackup_xpc::Dependencies dependencies;
    dependencies.makeEngine = [&](QNeoBackupDConfig&, QVSyncClientDelegate&) {
        auto made = std::make_unique<FakeBackupEngine>();
        // Set before the engine is handed over, so that start-up never sees this engine with a
        // reachable server.
        made->serverReachable = false;
        engine = made.get();
        return made;
    };
    // With a stored set start-up is expected to end in the started status; without one it ends
    // idle, as the fixture's service does.
    config.setBackuppedPaths({{home.filePath("set"), home.filePath("set")}});
    qbackup_xpc service(config, std::move(dependencies));
    const auto statusIs = [&](const QString& expected) {
        QString current;
        service.getBackupStatusforMenuBar([&](const QVariantMap& reply) { current = reply.value("status").toString(); });
        return current == expected;
    };
    // startService blocks while the server does not answer, so it gets a thread of its own and the
    // test polls the status from outside.
    std::thread startUp([&] { service.startService(); });
    EXPECT_TRUE(platform::testing::waitUntil([&] { return statusIs(qbackupdStatusServerUnreachable); }));
    // Relies on the wait above: by the time the unreachable status shows, the factory has stored
    // its engine, so the pointer is not null.
    engine.load()->serverReachable = true;
    EXPECT_TRUE(platform::testing::waitUntil([&] { return statusIs(qbackupdStatusStarted); }))
        << "start-up goes on once the engine holds a remote snapshot";
    // Joined before the second half begins. A std::thread destroyed while still joinable would end
    // the whole process.
    startUp.join();

    // This engine stays unreachable for good, so the cancel below is what has to end startService.
    qbackup_xpc::Dependencies never;
    never.makeEngine = [](QNeoBackupDConfig&, QVSyncClientDelegate&) {
        auto made = std::make_unique<FakeBackupEngine>();
        made->serverReachable = false;
        return made;
    };
    qbackup_xpc unreachable(config, std::move(never));
    std::thread waiting([&] { unreachable.startService(); });
    // Called without waiting for the new thread to get going, so the cancel may come before or
    // after the engine is made. Both orders must end the wait, or the join below would hang.
    unreachable.cancelStartUpWaits();
    waiting.join(); // returns: the wait ends with the process
}

// The user's pause, the scheduler's pause, the space limit and maintenance are
// separate holds: each notice or call lifts only its own, and the backup runs
// once none is left.
TEST_F(ServiceTest, PauseAndResumeTable)
{
    // One row: the steps, done from left to right, then the status shown to the menu bar and
    // whether the backup is held at the end.
    struct Case {
        // p pause, s pauseByScheduler, r resumeBackup, t resumeByScheduler, u engine reports Uploading,
        // l space limit reached, n "no limit" notice, m maintenance, c recovered from maintenance,
        // w preferences window opens, W it closes, x restore application opens, X it closes
        const char* steps;
        QString status;
        bool suspended;
    };
    // Two rows traced: in "psr" both holds are set and the user's is shown; r lifts that one, so
    // the scheduler's remains and shows. In "lprn" r lifts the user's pause, n the space limit,
    // and nothing is left, so the status is idle again.
    const Case cases[] = {
        {"p", qbackupdStatusPause, true},
        {"pr", qbackupdStatusIdle, false},
        {"ppr", qbackupdStatusIdle, false},     // a second pause keeps the saved status
        {"st", qbackupdStatusIdle, false},
        {"sst", qbackupdStatusIdle, false},
        {"ps", qbackupdStatusPause, true},      // the user's own pause is the one shown
        {"pst", qbackupdStatusPause, true},     // the scheduler's resume leaves the user's pause
        {"psr", qbackupdStatusPauseByScheduler, true},
        {"pstr", qbackupdStatusIdle, false},
        {"spr", qbackupdStatusPauseByScheduler, true},
        {"pur", qbackupdStatusUploading, false}, // reports during a pause show after it
        {"pu", qbackupdStatusPause, true},
        {"r", qbackupdStatusIdle, false},
        {"pn", qbackupdStatusPause, true},      // a "no limit" notice is no resume
        {"pmc", qbackupdStatusPause, true},     // nor is a recovery
        {"snc", qbackupdStatusPauseByScheduler, true},
        {"lr", qbackupdStatusPause, true},      // the user's resume does not lift the space limit
        {"lprn", qbackupdStatusIdle, false},
        {"lpnr", qbackupdStatusIdle, false},
        {"mlcn", qbackupdStatusIdle, false},
        {"mlc", qbackupdStatusPause, true},
        {"pmrc", qbackupdStatusIdle, false},
        {"w", qbackupdStatusPause, true},
        {"wW", qbackupdStatusIdle, false},
        {"wpW", qbackupdStatusPause, true},     // a pause made while a window was open stays
        {"pwW", qbackupdStatusPause, true},     // and one made before it
        {"wr", qbackupdStatusPause, true},      // the user's resume leaves the window's hold
        {"wxW", qbackupdStatusPause, true},     // each window holds on its own
        {"wxWX", qbackupdStatusIdle, false},
        {"swWt", qbackupdStatusIdle, false},
        {"sw", qbackupdStatusPause, true},      // a window's hold shows as a pause
        {"swW", qbackupdStatusPauseByScheduler, true},
    };
    // Undoes each hold that a step can set. Lifting one that is not set must do no harm, which the
    // row "r" checks too. A step that sets a new kind of hold needs its counterpart here, or it
    // leaks into the next row.
    const auto liftAll = [this] {
        service->resumeBackup();
        service->resumeByScheduler();
        service->setSpaceLimitChanged({{"spaceLimit", false}});
        service->servicesReachabilityNotificationHandler(QStringLiteral("QVAPIRecoverNotification"));
        service->releaseWindowHold(kHoldPreferences);
        service->releaseWindowHold(kHoldRestore);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // The rows share one service, so each begins by clearing what the row before left behind.
        // The status is reset after that, since a row such as "pur" ends in Uploading and the next
        // would otherwise start from there.
        liftAll();
        service->statusStore().setStatus(qbackupdStatusIdle);
        // Each letter is one call. A letter without a case below does nothing, so a new one must
        // be added both to the legend and here.
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'p': service->pause(); break;
            case 's': service->pauseByScheduler(); break;
            case 'r': service->resumeBackup(); break;
            case 't': service->resumeByScheduler(); break;
            // Writes the report straight into the status store instead of going through the
            // engine. While a hold is set the shown status does not change; the report comes out
            // once the hold is lifted.
            case 'u': service->statusStore().setQbackupStatus(qbackupdStatusUploading); break;
            case 'l': service->setSpaceLimitChanged({{"spaceLimit", true}}); break;
            case 'n': service->setSpaceLimitChanged({{"spaceLimit", false}}); break;
            case 'm': service->servicesReachabilityNotificationHandler(QStringLiteral("QVAPIMaintenanceNotification")); break;
            case 'c': service->servicesReachabilityNotificationHandler(QStringLiteral("QVAPIRecoverNotification")); break;
            case 'w': service->holdForWindow(kHoldPreferences); break;
            case 'W': service->releaseWindowHold(kHoldPreferences); break;
            case 'x': service->holdForWindow(kHoldRestore); break;
            case 'X': service->releaseWindowHold(kHoldRestore); break;
            }
        }
        // Three views have to agree: the status shown, the service's own answer and the state of
        // the engine. Checking the status alone would miss a backup that runs on while it is shown
        // as paused.
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(service->isPaused(), c.suspended);
        EXPECT_EQ(engine->isSuspended(), c.suspended);
    }
    // The last row ends with the scheduler's hold still set, so the holds are lifted once more
    // before the fixture is torn down.
    liftAll();
}

namespace {

// The fake engine, held back as the sync client behind the real one holds
// back: the owner's pause on its own account, apart from being offline.
class EngineHeldLikeTheSyncClient : public FakeBackupEngine {
public:
    // Builds a real engine from the same config and delegate that the service hands to the
    // factory. It is used just for the pause state; the rest of the behaviour is inherited from
    // the fake.
    EngineHeldLikeTheSyncClient(QNeoBackupDConfig& config, QVSyncClientDelegate& delegate)
        : m_engine(QVSyncClientBackupEngine::create(config, delegate, false))
    {
    }
    // These three go together: the pause state lives in m_engine, so forwarding one without the
    // others would set the state in one engine and read it from another.
    void suspend() override { m_engine->suspend(); }
    void resume() override { m_engine->resume(); }
    bool isSuspended() const override { return m_engine->isSuspended(); }

private:
    std::unique_ptr<QVSyncClientBackupEngine> m_engine;
};

} // namespace

// A pause the user makes while the computer is offline (when the engine
// holds back anyway) is still the user's: coming back online does not end it,
// only a resume does; nor does a resume made while offline end the outage.
TEST(ServiceOverTheSyncClient, APauseMadeWhileOfflineHoldsUntilTheResume)
{
    platform::testing::TemporaryHome home;
    // Written before the config and the service are built, so the setting is there from their
    // start.
    platform::SettingsDomain(platform::kQuarnDomain).update([](QVariantMap& d) { d["VaskAPIURL"] = "https://h"; });
    QNeoBackupDConfig config{QNeoBackupDConfig::Dependencies()};
    qbackup_xpc::Dependencies dependencies;
    // Passes on the config and delegate, which the other factories here ignore, because the
    // wrapped engine is a real one and needs them.
    dependencies.makeEngine = [](QNeoBackupDConfig& settings, QVSyncClientDelegate& delegate) {
        return std::make_unique<EngineHeldLikeTheSyncClient>(settings, delegate);
    };
    qbackup_xpc service(config, std::move(dependencies));
    service.startService();
    // Goes through the notification centre and not through a call on the service, so the change
    // arrives the way a real one would, at whatever listens for it.
    const auto reachable = [](bool up) {
        platform::NotificationCenter::defaultCenter().post(QVNetowrkManagerReachabilityChangedNotification, {},
                                                           {{QVNetowrkManagerIsReachableKey, up}});
    };
    // In "opr" the resume lifts the user's pause but the computer is still offline, so the service
    // counts as paused; the n of "oprn" ends that as well. In "pon" the outage comes and goes
    // while the pause stays.
    const struct {
        const char* steps; // o offline, n online, p pause, s pauseByScheduler, r resumeBackup, t resumeByScheduler
        bool paused;
    } cases[] = {
        {"opn", true}, {"osn", true}, {"opnr", false}, {"ostn", false}, {"opr", true}, {"oprn", false}, {"pon", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'o': reachable(false); break;
            case 'n': reachable(true); break;
            case 'p': service.pause(); break;
            case 's': service.pauseByScheduler(); break;
            case 'r': service.resumeBackup(); break;
            case 't': service.resumeByScheduler(); break;
            }
        }
        // Read before the clean-up below, which lifts both pauses and goes back online so that the
        // next row starts with nothing held.
        EXPECT_EQ(service.isPaused(), c.paused);
        service.resumeBackup();
        service.resumeByScheduler();
        reachable(true);
    }
}

// A paused status names what holds the backup, so clients say why without
// guessing; a name that is no window's holds nothing.
TEST_F(ServiceTest, APausedStatusNamesItsHolds)
{
    // The holds are looked up under the status shown at that moment. A list filed under another
    // status would come back empty and fail the comparison.
    const auto holds = [this] {
        const QVariantMap reply = service->statusStore().statusReply();
        return reply.value(QStringLiteral("info")).toMap().value(status()).toMap().value(kHoldsKey).toStringList();
    };
    service->statusStore().setStatus(qbackupdStatusIdle);
    service->holdForWindow(QStringLiteral("no such window"));
    EXPECT_FALSE(service->isPaused());
    service->holdForWindow(kHoldPreferences);
    EXPECT_EQ(holds(), QStringList{kHoldPreferences});
    service->setSpaceLimitChanged({{"spaceLimit", true}});
    service->pause();
    // The names come in a fixed order, not in the order of the calls: the window's hold was set
    // first and the user's last, yet the user's leads.
    EXPECT_EQ(holds(), (QStringList{kHoldUser, kHoldPreferences, kHoldSpaceLimit}));
    service->releaseWindowHold(kHoldPreferences);
    service->resumeBackup();
    EXPECT_EQ(holds(), QStringList{kHoldSpaceLimit});
    // Set while the space limit still holds. Once the limit goes, the scheduler's is the one left,
    // and the shown status changes from the plain pause to the scheduler's.
    service->pauseByScheduler();
    service->setSpaceLimitChanged({{"spaceLimit", false}});
    EXPECT_EQ(status(), qbackupdStatusPauseByScheduler);
    EXPECT_EQ(holds(), QStringList{kHoldScheduler});
    service->resumeByScheduler();
    EXPECT_EQ(status(), qbackupdStatusIdle);
}

// A window opened while the service starts holds it from its start, and the
// status says so once start-up is over (start-up's own statuses do not hide it).
TEST(ServiceStartUp, AHoldSetBeforeStartUpEndsShowsAfterIt)
{
    platform::testing::TemporaryHome home;
    platform::SettingsDomain(platform::kQuarnDomain).update([](QVariantMap& d) { d["VaskAPIURL"] = "https://h"; });
    QNeoBackupDConfig config{QNeoBackupDConfig::Dependencies()};
    FakeBackupEngine* engine = nullptr;
    qbackup_xpc::Dependencies dependencies;
    dependencies.makeEngine = [&engine](QNeoBackupDConfig&, QVSyncClientDelegate&) {
        auto made = std::make_unique<FakeBackupEngine>();
        engine = made.get();
        return made;
    };
    qbackup_xpc service(config, std::move(dependencies));
    // Set before startService, so the service must keep it and apply it to the engine when
    // start-up is over.
    service.holdForWindow(kHoldPreferences);
    service.startService();
    QVariantMap reply;
    service.getBackupStatus([&](const QVariantMap& r) { reply = r; });
    EXPECT_EQ(reply.value("status").toString(), qbackupdStatusPause);
    EXPECT_EQ(reply.value("info").toMap().value(qbackupdStatusPause).toMap().value(kHoldsKey).toStringList(),
              QStringList{kHoldPreferences});
    ASSERT_NE(engine, nullptr);
    // The hold must have reached the engine too, not just the status.
    EXPECT_TRUE(engine->isSuspended());
    // Lifting the hold brings out the idle status in which start-up ended beneath it.
    service.releaseWindowHold(kHoldPreferences);
    service.getBackupStatus([&](const QVariantMap& r) { reply = r; });
    EXPECT_EQ(reply.value("status").toString(), qbackupdStatusIdle);
}

// Sets two holds that overlap and sends each one's lifting notice while the other is in force,
// then checks that the status from before the first hold comes back.
TEST_F(ServiceTest, MaintenanceAndSpaceLimitPauseUntilBothAreOver)
{
    service->statusStore().setStatus(qbackupdStatusUploading);
    service->servicesReachabilityNotificationHandler(QStringLiteral("QVAPIMaintenanceNotification"));
    service->setSpaceLimitChanged({{"spaceLimit", false}});
    EXPECT_TRUE(service->isPaused()) << "maintenance still holds";
    service->setSpaceLimitChanged({{"spaceLimit", true}});
    service->servicesReachabilityNotificationHandler(QStringLiteral("QVAPIRecoverNotification"));
    EXPECT_TRUE(service->isPaused()) << "the space limit still holds";
    // Text that is no number counts as "no limit" and lifts the hold. A plain QVariant::toBool
    // would not do here, as it turns such text into true.
    service->setSpaceLimitChanged({{"spaceLimit", QStringLiteral("not a number")}});
    EXPECT_FALSE(service->isPaused());
    EXPECT_EQ(status(), qbackupdStatusUploading);
}

TEST_F(ServiceTest, BackupSetsAreAddedAndRemovedWithNotifications)
{
    // Hides the fixture's member of the same name, hence the this-> needed to reach it.
    const QString home = this->home.filePath("u");
    service->setBackupPaths({home, QStringLiteral("/data")});
    // The stored keys come back sorted, with /data ahead of the temporary home, whereas the
    // notices and the scheduled backups below follow the order of the list passed in.
    EXPECT_EQ(config->backuppedPaths().keys(), (QStringList{"/data", home}));
    EXPECT_EQ(posted, (QStringList{"QBackupRUverPathAdded " + home, "QBackupRUverPathAdded /data"}));
    EXPECT_EQ(engine->scheduled, (QStringList{home, "/data"}));
    // Adding the home folder brings default exclusions with it, some found in the config's list
    // and some in the engine's local ones.
    EXPECT_TRUE(config->excludedPaths().contains(home + "/.cache"));
    EXPECT_TRUE(engine->localExclusions.contains(home + "/.local/share"));
    EXPECT_TRUE(service->isPathBackupped(home + "/notes/today.txt"));
    // /database begins with the text "/data" but does not lie inside that folder, so a bare prefix
    // comparison would answer wrongly.
    EXPECT_FALSE(service->isPathBackupped(QStringLiteral("/database")));

    // Cleared so that the counts below cover the removals alone.
    posted.clear();
    // The list replaces the whole selection, so an empty one removes both sets, with one notice
    // and one cancelled backup for each.
    service->setBackupPaths({});
    EXPECT_TRUE(config->backuppedPaths().isEmpty());
    EXPECT_EQ(posted.size(), 2);
    EXPECT_TRUE(posted.contains("QBackupRUverPathRemoved /data"));
    EXPECT_EQ(engine->cancelled.size(), 2);
    // Saved for the next run.
    EXPECT_TRUE(platform::SettingsDomain(platform::kQuarnDomain).subDictionary("QBackupD").value("backuppedPaths")
                    .toMap().isEmpty());
}

// Passes repeat by default: a set added while the service runs joins them
// instead of being backed up only once.
TEST_F(ServiceTest, ASetAddedWhileRunningJoinsTheRepeatedPasses)
{
    const QString folder = home.filePath("u/Pictures");
    service->addBackupPath(folder, folder);
    // The first backup is scheduled by the time addBackupPath returns; the second has to come from
    // the repeated passes.
    EXPECT_EQ(engine->scheduled, QStringList{folder});
    const auto scheduledTwice = [&] {
        // The passes may add to the list from another thread, so it is read under the engine's
        // mutex.
        QMutexLocker l(&engine->mutex);
        return engine->scheduled == QStringList{folder, folder};
    };
    // The minute is an upper bound for a slow pass; the wait ends as soon as the second entry is
    // seen.
    EXPECT_TRUE(platform::testing::waitUntil(scheduledTwice, std::chrono::seconds(60)))
        << "the passes back it up again";
}

// Every chosen set is watched, whatever the loop setting (on by default): from
// the start for the stored sets, and after each change of the selection.
TEST_F(ServiceTest, EveryBackupSetIsWatchedFromTheStartAndAfterEachChange)
{
    const QString first = home.filePath("u/Pictures");
    const QString second = home.filePath("u/Music");
    service->setBackupPaths({first, second});
    // Copies the list under the lock and sorts the copy, as the order in which the folders are
    // watched does not matter. Music sorts before Pictures, so second comes first in the expected
    // lists.
    const auto streams = [&] {
        QMutexLocker l(&engine->mutex);
        QStringList watched = engine->streams;
        watched.sort();
        return watched;
    };
    EXPECT_EQ(streams(), (QStringList{second, first}));
    service->setBackupPaths({second});
    EXPECT_EQ(streams(), QStringList{second});

    // A fresh process over the stored selection.
    service->setBackupPaths({first, second});
    // The old service goes before the new one is made, so the two never work on the same config at
    // once. Its engine dies with it, which is why the fixture's pointer is cleared next.
    service.reset();
    engine = nullptr;
    // The lambda is called on the spot to build the dependencies. The factory inside stores the
    // new engine in the fixture's pointer, so streams() reads the new engine from here on.
    service = std::make_unique<qbackup_xpc>(*config, [this] {
        qbackup_xpc::Dependencies dependencies;
        dependencies.makeEngine = [this](QNeoBackupDConfig&, QVSyncClientDelegate&) {
            auto made = std::make_unique<FakeBackupEngine>();
            engine = made.get();
            return made;
        };
        return dependencies;
    }());
    service->startService();
    ASSERT_TRUE(engine);
    EXPECT_EQ(streams(), (QStringList{second, first}));
}

TEST_F(ServiceTest, NoBackupIsScheduledWhilePausedByTheUser)
{
    // Written straight to the config, which schedules nothing by itself. The sets must exist
    // because backupPath ignores a path outside all of them.
    config->setBackuppedPaths({{QStringLiteral("/a"), QStringLiteral("/a")}, {QStringLiteral("/b"), QStringLiteral("/b")}});
    service->pause();
    service->backupPath(QStringLiteral("/a"), qbackup_xpc::newSessionId());
    service->resumeBackup();
    service->pauseByScheduler();
    service->backupPath(QStringLiteral("/b"), qbackup_xpc::newSessionId());
    // The backup of /a asked for during the user's pause is dropped, not queued: the resume does
    // not bring it back. The scheduler's pause does not drop requests, so /b gets through.
    EXPECT_EQ(engine->scheduled, QStringList{"/b"});
}

TEST_F(ServiceTest, ExclusionsFollowTheListAndAnInclusionStartsABackup)
{
    config->setBackuppedPaths({{QStringLiteral("/a"), QStringLiteral("/a")}});
    service->setExcludedPaths({QStringLiteral("/a/tmp"), QStringLiteral("/a/cache")});
    // Starts as false, so the true checked below must have come from the call. It is set for a
    // path that is itself on the list.
    bool base = false;
    EXPECT_TRUE(service->isLocalPathExcluded(QStringLiteral("/a/tmp"), &base));
    EXPECT_TRUE(base);
    // The new list replaces the old one. /a/tmp is no longer on it and so counts as included
    // again, which schedules a backup of that folder alone; /a/cache stays excluded and causes
    // none.
    service->setExcludedPaths({QStringLiteral("/a/cache")});
    EXPECT_EQ(config->excludedPaths(), QStringList{"/a/cache"});
    EXPECT_FALSE(service->isLocalPathExcluded(QStringLiteral("/a/tmp"), &base));
    EXPECT_EQ(engine->scheduled, QStringList{"/a/tmp"});
}

TEST_F(ServiceTest, UploadingFileAttributesCountAFoldersEntries)
{
    QDir(home.path()).mkpath("f/sub");
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(home.filePath("f/.hidden")).open(QIODevice::WriteOnly);
    QFile file(home.filePath("f/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    // Closing flushes the five bytes; before that the size on disk could still be 0.
    file.close();
    // For a folder the size is its number of entries, hidden ones included: sub, .hidden and a.txt
    // make 3. For a file it is the length in bytes.
    EXPECT_EQ(service->attributeOfUploadingFile(home.filePath("f")).value("NSFileSize").toULongLong(), 3u);
    EXPECT_EQ(service->attributeOfUploadingFile(home.filePath("f/a.txt")).value("NSFileSize").toULongLong(), 5u);
    EXPECT_TRUE(service->attributeOfUploadingFile(home.filePath("missing")).isEmpty());
    QDir(home.path()).mkpath("empty");
    EXPECT_EQ(service->attributeOfUploadingFile(home.filePath("empty")).value("NSFileSize").toULongLong(), 0u);
}

TEST_F(ServiceTest, RebuildCacheDropsOnlyTheCloudCache)
{
    // Opening a file for writing does not create its parent folders, so the cache folder has to be
    // made first.
    QDir().mkpath(QFileInfo(service->cachedSnapshotDatabasePath()).path());
    QFile(service->cachedSnapshotDatabasePath()).open(QIODevice::WriteOnly);
    QFile(service->cachedSnapshotDatabasePath() + "__").open(QIODevice::WriteOnly);
    // A request to clean something other than the cloud cache must leave the files alone. With
    // "cloud" both the database and its companion ending in "__" go.
    service->resetBackupCache({{"clean", "space"}});
    EXPECT_TRUE(QFile::exists(service->cachedSnapshotDatabasePath()));
    service->resetBackupCache({{"clean", "cloud"}});
    EXPECT_FALSE(QFile::exists(service->cachedSnapshotDatabasePath()));
    EXPECT_FALSE(QFile::exists(service->cachedSnapshotDatabasePath() + "__"));
}

TEST_F(ServiceTest, EngineQuestionsAreAnsweredFromTheConfigurationAndTheStatus)
{
    EXPECT_EQ(service->remotePathOfLocalSyncPath(QStringLiteral("/a/b")), QStringLiteral("/a/b"));
    EXPECT_EQ(service->uploadingDir(), QString());
    EXPECT_TRUE(service->cacheDir().endsWith(QStringLiteral("/QBackupD/Cache")));
    EXPECT_EQ(service->getCachedSnapshotPath(), service->cachedSnapshotFilepath());
    // The answer is the same 1 even without operations to look at, so null pointers must be
    // accepted.
    EXPECT_EQ(service->syncClientShouldHandleConflictWithOperation(nullptr, nullptr), 1);

    // Stored under a status that is not the current one yet: info can be written and read before
    // the status itself changes.
    service->replaceBackupInfo({{"uploaded", 4}}, qbackupdStatusUploading);
    EXPECT_EQ(service->getBackupInfo(qbackupdStatusUploading).value("uploaded").toInt(), 4);
    service->setQbackupStatus(qbackupdStatusUploading);
    EXPECT_EQ(status(), qbackupdStatusUploading);
    service->addBackupPath(QStringLiteral("/data"), QStringLiteral("/data"));
    EXPECT_EQ(service->getBackupSets(), QVariantList{"/data"});
    EXPECT_EQ(service->allPathsInSync(), std::optional<QStringList>(QStringList{"/data"}));
    // False until the engine's report on the next line, and true after it.
    EXPECT_FALSE(service->localsnapshotdidfinish());
    service->localSnapshotFinished();
    EXPECT_TRUE(service->localsnapshotdidfinish());
}

TEST_F(ServiceTest, TheCachedSnapshotIsTrustedOnlyAfterACleanCloseAndTheCursorIsSavedAside)
{
    // The precondition of the whole test: a fresh configuration records no clean close.
    ASSERT_FALSE(config->lastClosedOk());
    EXPECT_EQ(service->getCachedSnapshot(), nullptr);

    service->cacheSnapshot(DirSnapshot(), 57);
    // The cursor is saved some time after cacheSnapshot returns, so the test polls the stored
    // settings until 57 appears.
    ASSERT_TRUE(platform::testing::waitUntil([] {
        return platform::SettingsDomain(platform::kQuarnDomain).subDictionary("QBackupD").value("cachedSnapshotCursor")
                   .toLongLong() == 57;
    }));
    // Although 57 is stored by now, the service does not hand it out in this run, where the last
    // close was not clean; it answers 1.
    EXPECT_EQ(service->getCachedSnapshotCursor(), 1);
}

TEST_F(ServiceTest, RemoteFileOperationsBecomeEngineOperations)
{
    struct Expected {
        qint32 type, direction;
        QString path, additionalPath;
        QVariantMap options;
    };
    // Needed for the localSnapshotChanged call at the end, which ignores paths outside the sets.
    // The calls on /D show that remote operations are not bound to them.
    config->setBackuppedPaths({{QStringLiteral("/data"), QStringLiteral("/data")}});
    service->deleteFileAndAllVersion(QStringLiteral("/D/a"));
    service->deleteFile(QStringLiteral("/D/b"), {QStringLiteral("/v/1")});
    service->deleteFile(QStringLiteral("/D/c"), {});
    service->restoreFile(QStringLiteral("/D/d"));
    service->downloadFile(QStringLiteral("/D/report.pdf"), QStringLiteral("/R"));
    // A target folder with or without a trailing slash gives the same path, /R/report.pdf.
    service->downloadFile(QStringLiteral("/D/report.pdf"), QStringLiteral("/R/"));
    // An empty target folder adds no operation, so the nine calls leave eight.
    service->downloadFile(QStringLiteral("/D/nowhere.pdf"), QString());
    // The file name comes from the last argument, not from the version's path: /v/7 is written to
    // /R/old.pdf.
    service->restoreVersion(QStringLiteral("/v/7"), QStringLiteral("/R"), QStringLiteral("old.pdf"));
    service->localSnapshotChanged(QStringLiteral("/data/sub"), true);
    // In the order of the calls. An empty list of versions leaves the delete options empty, and
    // the true passed to localSnapshotChanged becomes the one-level option.
    const std::vector<Expected> expected{
        {3, 1, "/D/a", "", {{"delete_type", "all"}}},
        {3, 1, "/D/b", "", {{"delete_type", "versions"}, {"versions_paths", QStringList{"/v/1"}}}},
        {3, 1, "/D/c", "", {}},
        {5, 1, "/D/d", "", {}},
        {1, 2, "/D/report.pdf", "/R/report.pdf", {}},
        {1, 2, "/D/report.pdf", "/R/report.pdf", {}},
        {6, 2, "/v/7", "/R/old.pdf", {}},
        {1, 1, "/data/sub", "/data/sub", {{"QVOperationOptionsOneLevelDiff", true}}},
    };
    // Must stop the test on a mismatch, as the loop below indexes both lists by the same number.
    ASSERT_EQ(engine->operations.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& operation = *engine->operations[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(operation.type(), expected[i].type);
        EXPECT_EQ(operation.direction(), expected[i].direction);
        EXPECT_EQ(operation.path(), expected[i].path);
        EXPECT_EQ(operation.additionalPath(), expected[i].additionalPath);
        EXPECT_EQ(operation.options(), expected[i].options);
    }
}

TEST_F(ServiceTest, UndeleteComesBeforeTheDownloadAndExcludedFoldersAreLeftAlone)
{
    service->unmarkDeletedFile(QStringLiteral("/D/x.txt"), QStringLiteral("/R"));
    // The entries are accessed by index below, so a different count has to end the test here.
    ASSERT_EQ(engine->operations.size(), 2u);
    EXPECT_EQ(engine->operations[0]->type(), 7);
    EXPECT_EQ(engine->operations[1]->additionalPath(), QStringLiteral("/R/x.txt"));
    // The download carries a dependency of its own; its place in the list alone would not make it
    // wait for the undelete.
    EXPECT_EQ(engine->operations[1]->dependencies().size(), 1u);

    config->setBackuppedPaths({{QStringLiteral("/data"), QStringLiteral("/data")}});
    service->excludeBackupPath(QStringLiteral("/data/tmp"));
    service->localSnapshotChanged(QStringLiteral("/data/tmp"), false);
    // Still the two operations from the undelete: the change in the excluded folder added none,
    // although that folder lies inside a backup set.
    EXPECT_EQ(engine->operations.size(), 2u);
    // Nor is anything outside every backup set.
    service->localSnapshotChanged(QStringLiteral("/elsewhere"), false);
    // A direct request for a path outside the sets is dropped as well: it leaves neither an
    // operation nor a scheduled backup.
    service->backupPath(QStringLiteral("/elsewhere"), qbackup_xpc::newSessionId());
    EXPECT_EQ(engine->operations.size(), 2u);
    EXPECT_FALSE(engine->scheduled.contains(QStringLiteral("/elsewhere")));
}
