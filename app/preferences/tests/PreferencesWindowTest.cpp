// The preferences window over a fixture settings domain and schedule file:
// what Save writes (and only that), what Cancel and a refused value leave
// alone, the reset buttons, the service restarts and the schedule notices.
#include "app/preferences/PreferenceKeys.h"
#include "app/preferences/QRScheduleConfig.h"
#include "app/preferences/QVCloudPrefsPane.h"
#include "app/preferences/QVCloudScheduleBox.h"
#include "app/preferences/QVGeneralPrefsPane.h"
#include "app/preferences/QVNotificationBox.h"
#include "app/preferences/QVPreferencesNeoController.h"
#include "app/preferences/QVPreferencesServices.h"
#include "app/preferences/QVScheduleGroupBox.h"
#include "app/preferences/QVSpacePrefsPane.h"
#include "app/reports/NotificationSettingsKeys.h"
#include "app/widgets/TMSliderNeoControlSmall.h"
#include "interfaces/BackupContract.h"
#include "interfaces/Notifications.h"
#include "interfaces/SettingsContract.h"
#include "interfaces/SyncContract.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include "app/menu/QVPreferencesNeoTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QDateTimeEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <functional>

namespace {

using namespace settingscontract;
using namespace preferencekeys;

const QString kDefault = QStringLiteral("https://api.example.com:443");

// Stands in for the services and records each call, so the tests can count restarts and look at
// the values handed over. Both size requests answer before they return, so the pane's label can be
// read at once, without running the event loop.
class RecordingServices : public QVPreferencesServices {
public:
    void setDebugLog(bool on) override { debugLogs << on; }
    void restartBackup() override { ++backupRestarts; }
    void restartSync() override { ++syncRestarts; }
    void registerBackupInfo() override { ++registrations; }
    void rebuildCache(const QString& which) override { rebuilt << which; }
    void resumeBackup() override { ++resumes; }
    void updateNotificationTimer() override { ++timerUpdates; }
    void setSpaceCacheLimit(qint64 megabytes) override { cacheLimits << megabytes; }
    void spaceCacheSize(std::function<void(quint64)> done) override { done(usedCache); }
    void cleanSpaceCache(std::function<void(quint64)> done) override
    {
        usedCache = 0;
        done(usedCache);
    }

    QList<bool> debugLogs;
    int backupRestarts = 0;
    int syncRestarts = 0;
    int registrations = 0;
    int resumes = 0;
    int timerUpdates = 0;
    QStringList rebuilt;
    QList<qint64> cacheLimits;
    // In bytes; shown as "1.5 KB", since 1536 / 1024 is 1.5.
    quint64 usedCache = 1536;
};

class PreferencesWindowTest : public ::testing::Test {
protected:
    // Also called by hand in a loop below, so it must be able to run more than once: it replaces
    // the whole domain and writes the schedule file anew.
    void SetUp() override
    {
        ASSERT_TRUE(domain.update([this](QVariantMap& d) { d = fixture; }));
        QRScheduleConfig schedule;
        // The cloud schedule starts turned on, so a test can turn it off and expect the notice for
        // that.
        schedule.setValue(schedulekeys::kCloudBackupsOn, true);
        // No pane edits this key; it is here to show that a save keeps what the scheduler wrote.
        schedule.setValue(schedulekeys::kCloudLastBackup, QStringLiteral("2026-01-02 03:04"));
        ASSERT_TRUE(schedule.saveToFile(scheduleFile));
    }

    // Builds a window that reads the domain and the schedule file as they are now, so a test has
    // to prepare both before this call. The window gets pointers to members of the fixture, which
    // outlive the local windows of a test.
    std::unique_ptr<QVPreferencesNeoController> open()
    {
        QVPreferencesNeoController::Dependencies deps;
        deps.domain = &domain;
        deps.services = &services;
        deps.defaultAddress = kDefault;
        deps.scheduleFile = scheduleFile;
        deps.withHistory = false;
        // Keeps only the notification's name, in the order of posting; the second argument is
        // dropped.
        deps.post = [this](const QString& name, const QString&) { posts << name; };
        deps.warn = [this](const QString& text) { warnings << text; };
        // Even without a delay the restarts do not happen inside savePreferences(), so a test
        // calls runQueued() before it counts them.
        deps.restartDelay = std::chrono::milliseconds(0);
        return std::make_unique<QVPreferencesNeoController>(deps);
    }
    static void runQueued()
    {
        // Several passes, because work run by one queued event may itself queue more.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    }

    // The order of the members matters: scheduleFile asks home for its path, and fixture further
    // down copies backup and sync, so each has to stand below what it uses.
    platform::testing::TemporaryHome home;
    platform::SettingsDomain domain{platform::kQuarnDomain};
    QString scheduleFile = home.filePath(QStringLiteral("data/vaskScheduleConfig.plist"));
    RecordingServices services;
    QStringList posts;
    QStringList warnings;
    const QVariantMap backup = {
        {backupcontract::kUrlKey, QStringLiteral("https://backup.example.com:443")},
        {kChunkSizeKey, qlonglong(2048000)},
        {kMaxParallelUploadKey, qlonglong(3)},
        {kMaxParallelDownloadKey, qlonglong(4)},
        {backupcontract::kMaxVersionNumKey, qlonglong(12)}, // outside the slider's table
        {QStringLiteral("snapshotCursor"), QStringLiteral("c-41")}, // the service's own
    };
    // Uploads, chunk size and the switches are absent, so the pane shows its defaults for them,
    // and a save must not add them.
    const QVariantMap sync = {
        {synccontract::kUrlKey, QStringLiteral("http://legacy.example.com")}, // refused if typed, kept if unedited
        {kMaxParallelDownloadKey, qlonglong(1)},
        {QStringLiteral("cachedSnapshotCursor"), QStringLiteral("s-7")},
    };
    // There is no dictionary of report settings here, so one found after a save was written by
    // that save.
    const QVariantMap fixture = {
        {kApiUrlKey, QStringLiteral("https://old.example.com:443")},
        {kDebugLogKey, qlonglong(0)},
        {backupcontract::kSettingsKey, backup},
        {synccontract::kSettingsKey, sync},
    };
};

// Selecting a row must bring up the pane that belongs to it, whatever the order of the pages in
// the stack.
TEST_F(PreferencesWindowTest, OpensOnTheGeneralPaneAndSwitchesByTheMenu)
{
    auto window = open();
    EXPECT_EQ(window->menuTableView()->model()->rowCount(), 3);
    EXPECT_EQ(window->boxPreferences()->currentWidget(), window->generalPane());
    window->selectRow(QVPreferencesNeoController::SpaceRow);
    EXPECT_EQ(window->boxPreferences()->currentWidget(), window->spacePane());
    window->selectRow(QVPreferencesNeoController::CloudRow);
    EXPECT_EQ(window->boxPreferences()->currentWidget(), window->cloudPane());
    EXPECT_EQ(window->generalPane()->addressField()->text(), QStringLiteral("https://old.example.com:443"));
}

// Edits one value in each of three places, lets another process write in between, and then
// compares both service dictionaries whole. The sync address in plain http would be refused if
// typed, but it was not edited, so it neither stops the save nor changes.
TEST_F(PreferencesWindowTest, SaveWritesOnlyTheEditsAndKeepsWhatOthersWrote)
{
    auto window = open();
    // The field counts thousands of bytes: it showed 2048 for the stored 2048000, and 3000 is
    // saved as 3000000.
    window->cloudPane()->chunkField()->setValue(3000);
    window->generalPane()->debugSwitch()->setState(true);
    window->spacePane()->gzipSwitch()->setState(true);
    // Another process writes while the window is open.
    domain.updateSubDictionary(backupcontract::kSettingsKey,
                               [](QVariantMap& d) { d.insert(QStringLiteral("snapshotCursor"), QStringLiteral("c-42")); });

    ASSERT_TRUE(window->savePreferences());
    // Starts from the loaded values and adds the window's edit and the other process's cursor. Had
    // the window written back its copy from opening, c-41 would return.
    QVariantMap expectedBackup = backup;
    expectedBackup.insert(kChunkSizeKey, qlonglong(3000000));
    expectedBackup.insert(QStringLiteral("snapshotCursor"), QStringLiteral("c-42"));
    QVariantMap expectedSync = sync;
    // The sync switch is stored as a bool, whereas the debug flag below is read as the number 1.
    expectedSync.insert(kGzip, true);
    const QVariantMap stored = domain.dictionary();
    EXPECT_EQ(stored.value(backupcontract::kSettingsKey).toMap(), expectedBackup);
    EXPECT_EQ(stored.value(synccontract::kSettingsKey).toMap(), expectedSync);
    EXPECT_EQ(stored.value(kApiUrlKey).toString(), QStringLiteral("https://old.example.com:443"));
    EXPECT_EQ(stored.value(kDebugLogKey).toLongLong(), 1);
    EXPECT_TRUE(stored.contains(notificationkeys::kSettingsKey));
    EXPECT_EQ(services.debugLogs, QList<bool>{true});
    EXPECT_EQ(services.registrations, 1);

    // Each service had one value changed, so each restarts once, and only after the queued work
    // has run.
    runQueued();
    EXPECT_EQ(services.backupRestarts, 1);
    EXPECT_EQ(services.syncRestarts, 1);
    // The scheduler's own keys in the file survive the pane's save.
    EXPECT_EQ(QRScheduleConfig::load(scheduleFile).stringValue(schedulekeys::kCloudLastBackup),
              QStringLiteral("2026-01-02 03:04"));
    // The schedule was turned on before and still is, so the notice that it was turned off must
    // not appear.
    EXPECT_EQ(posts, QStringList{sharednotifications::kSchedulerSettingsChanged});
}

// Saving without an edit must not round or complete anything: the version number 12, which the
// slider cannot show, stays 12, and the missing sync keys stay missing.
TEST_F(PreferencesWindowTest, UnchangedSaveRestartsNothing)
{
    auto window = open();
    ASSERT_TRUE(window->savePreferences());
    runQueued();
    EXPECT_EQ(services.backupRestarts, 0);
    EXPECT_EQ(services.syncRestarts, 0);
    // Only the two service dictionaries are compared, since a save can also store report settings,
    // which the fixture lacks.
    EXPECT_EQ(domain.subDictionary(backupcontract::kSettingsKey), backup);
    EXPECT_EQ(domain.subDictionary(synccontract::kSettingsKey), sync);
}

TEST_F(PreferencesWindowTest, CancelAndRefusalsWriteNothing)
{
    // Kept as raw bytes, so even a rewrite of the same schedule in another layout would be
    // noticed. It is read before the first window opens.
    const QByteArray scheduleBefore = [&] {
        QFile file(scheduleFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // With save set, the edit is invalid and savePreferences() must refuse it; otherwise the edit
    // is valid and the window is cancelled.
    struct Case {
        const char* name;
        std::function<void(QVPreferencesNeoController&)> edit;
        bool save;
    };
    // The refused values sit in different panes, so a value checked only after another pane was
    // written would leave a trace in the domain.
    const Case cases[] = {
        {"cancel", [](QVPreferencesNeoController& w) { w.cloudPane()->chunkField()->setValue(999); }, false},
        {"plain http address",
         [](QVPreferencesNeoController& w) { w.generalPane()->addressField()->setText("http://x.example.com"); }, true},
        {"bad file-space address",
         [](QVPreferencesNeoController& w) { w.spacePane()->addressField()->setText("https://bad host"); }, true},
        {"report days not a number",
         [](QVPreferencesNeoController& w) {
             w.generalPane()->notifications()->noBackupOption()->setChecked(true);
             w.generalPane()->notifications()->noBackupDays()->setText(QStringLiteral("soon"));
         },
         true},
    };
    // The domain is not reset between rows, because each row has to leave the fixture as it was.
    for (const Case& c : cases) {
        warnings.clear();
        auto window = open();
        // The window must be visible first, or the check that a refusal leaves it open would mean
        // nothing.
        window->show();
        c.edit(*window);
        if (c.save) {
            EXPECT_FALSE(window->savePreferences()) << c.name;
            // One refused value gives one warning, not one for each pane.
            EXPECT_EQ(warnings.size(), 1) << c.name;
            EXPECT_TRUE(window->isVisible()) << c.name;
        } else {
            window->reject();
        }
        EXPECT_EQ(domain.dictionary(), fixture) << c.name;
        QFile file(scheduleFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), scheduleBefore) << c.name;
    }
    // The list is not cleared in the loop, so this covers all rows at once.
    EXPECT_TRUE(posts.isEmpty());
}

// Moves each control away from its default, then resets one tag at a time and checks the control
// that belongs to it. Nothing is saved, so addresses such as "x" cause no refusal.
TEST_F(PreferencesWindowTest, ResetButtonsPutTheDefaultsBack)
{
    auto window = open();
    QVCloudPrefsPane* cloud = window->cloudPane();
    QVSpacePrefsPane* space = window->spacePane();
    QVGeneralPrefsPane* general = window->generalPane();
    struct Case {
        int tag;
        // A function and not a value, because the control is read twice: before the reset and
        // after it.
        std::function<QVariant()> shown;
        QVariant expected;
    };
    // The tags are written as numbers on purpose of the check: changing a constant such as
    // kResetCacheSize without its button's meaning fails here. Chunk sizes are in thousands of
    // bytes and the cache limit is in megabytes.
    const Case cases[] = {
        {15, [&] { return cloud->downloadsField()->value(); }, 10},
        {16, [&] { return cloud->uploadsField()->value(); }, 10},
        {17, [&] { return cloud->addressField()->text(); }, kDefault},
        {18, [&] { return cloud->chunkField()->value(); }, 2048},
        {19, [&] { return cloud->timeoutField()->value(); }, 90},
        {21, [&] { return space->cacheSizeField()->value(); }, 1000},
        {22, [&] { return space->addressField()->text(); }, kDefault},
        {23, [&] { return general->addressField()->text(); }, kDefault},
        {24, [&] { return space->resumableSwitch()->state(); }, true},
        {25, [&] { return space->gzipSwitch()->state(); }, false},
        {35, [&] { return space->downloadsField()->value(); }, 5},
        {36, [&] { return space->uploadsField()->value(); }, 5},
        {37, [&] { return space->chunkField()->value(); }, 2048},
        {40, [&] { return cloud->loopDevicesSwitch()->state(); }, true},
        {41, [&] { return cloud->loopNetworkDevicesSwitch()->state(); }, true},
        {42, [&] { return cloud->baseTimeLabel()->text(); }, QStringLiteral("15 minutes")},
        {45, [&] { return general->debugSwitch()->state(); }, false},
        {46, [&] { return cloud->gzipSwitch()->state(); }, false},
        {47, [&] { return cloud->resumableSwitch()->state(); }, true},
        {48, [&] { return general->notifications()->onOffSwitch()->state(); }, false},
    };
    // Move every control away from its default first.
    cloud->downloadsField()->setValue(3);
    cloud->uploadsField()->setValue(3);
    cloud->addressField()->setText(QStringLiteral("x"));
    cloud->chunkField()->setValue(100);
    cloud->timeoutField()->setValue(30);
    space->cacheSizeField()->setValue(200);
    space->addressField()->setText(QStringLiteral("x"));
    general->addressField()->setText(QStringLiteral("x"));
    space->resumableSwitch()->setState(false);
    space->gzipSwitch()->setState(true);
    space->downloadsField()->setValue(3);
    space->uploadsField()->setValue(3);
    space->chunkField()->setValue(100);
    cloud->loopDevicesSwitch()->setState(false);
    cloud->loopNetworkDevicesSwitch()->setState(false);
    cloud->baseTimeField()->setValue(90);
    general->debugSwitch()->setState(true);
    cloud->gzipSwitch()->setState(true);
    cloud->resumableSwitch()->setState(false);
    general->notifications()->onOffSwitch()->setState(true);
    for (const Case& c : cases) {
        // Without this check, a control that never left its default would pass even if its reset
        // did nothing.
        EXPECT_NE(c.shown(), c.expected) << c.tag;
        EXPECT_TRUE(window->defaultValue(c.tag)) << c.tag;
        EXPECT_EQ(c.shown(), c.expected) << c.tag;
    }
    // The base time's reset leaves the network loop switch alone.
    cloud->loopNetworkDevicesSwitch()->setState(false);
    window->defaultValue(42);
    EXPECT_FALSE(cloud->loopNetworkDevicesSwitch()->state());
    // A tag that no control has is answered with false.
    EXPECT_FALSE(window->defaultValue(99));
}

// Turning the schedule off always posts the same two notices, but the backup is resumed only when
// the first installation is over: one resume in the first row, none in the second.
TEST_F(PreferencesWindowTest, TurningTheCloudScheduleOffTellsTheSchedulerAndLiftsItsPause)
{
    struct Case {
        const char* name;
        bool firstInstallation;
        int resumes;
    };
    for (const Case c : {Case{"after installation", false, 1}, Case{"first installation", true, 0}}) {
        // The first row saves the schedule as off, so without this the second would have nothing
        // to turn off. SetUp() does not touch the recorded posts and resumes, so these are cleared
        // separately.
        SetUp();
        posts.clear();
        services.resumes = 0;
        // Has to come before open(), so that the flag is in place when the window starts.
        domain.update([&](QVariantMap& d) { d.insert(kFirstInstallation, c.firstInstallation); });
        auto window = open();
        window->cloudPane()->schedule()->onOffSwitch()->setState(false);
        ASSERT_TRUE(window->savePreferences());
        // The order is checked too: the changed settings are announced before the schedule is said
        // to be off.
        EXPECT_EQ(posts, (QStringList{sharednotifications::kSchedulerSettingsChanged, sharednotifications::kCloudSchedulerOff}))
            << c.name;
        EXPECT_EQ(services.resumes, c.resumes) << c.name;
        EXPECT_FALSE(QRScheduleConfig::load(scheduleFile).boolValue(schedulekeys::kCloudBackupsOn));
    }
}

// The used size is only shown, while the limit is a setting, handed to the service when it was
// edited and not written by way of the sync dictionary.
TEST_F(PreferencesWindowTest, TheFileSpaceCacheShowsItsSizeAndItsLimitGoesToItsSettings)
{
    auto window = open();
    EXPECT_EQ(window->spacePane()->usedCacheLabel()->text(), QStringLiteral("1.5 KB"));
    // The recording service sets its size to 0 and reports that back, and the label follows
    // without a new window.
    window->spacePane()->cleanCacheButton()->click();
    EXPECT_EQ(window->spacePane()->usedCacheLabel()->text(), QStringLiteral("0 B"));
    ASSERT_TRUE(window->savePreferences());
    // Cleaning the cache is no edit of the limit, so the save does not send one.
    EXPECT_TRUE(services.cacheLimits.isEmpty());

    auto changed = open();
    changed->spacePane()->cacheSizeField()->setValue(2000);
    ASSERT_TRUE(changed->savePreferences());
    // Handed over in megabytes, as shown, without a conversion to bytes.
    EXPECT_EQ(services.cacheLimits, QList<qint64>{2000});
}

// Enters a schedule, turns it off and on again, and saves it; the values entered must survive the
// switching, since they are not set a second time.
TEST_F(PreferencesWindowTest, TheCloneScheduleIsSavedAndItsSwitchGovernsItsControls)
{
    auto window = open();
    QVScheduleGroupBox* clone = window->spacePane()->cloneSchedule();
    clone->onOffSwitch()->setState(true);
    EXPECT_TRUE(clone->frequencySlider()->isEnabled());
    clone->frequencySlider()->setValue(3);
    EXPECT_EQ(clone->frequencyLabel()->text(), QStringLiteral("Back up every 3 hours"));
    clone->dailyButton()->setChecked(true);
    clone->dailyStart()->setTime(QTime(22, 15));
    // Turning it off disables both the controls of the hourly choice and those of the daily one.
    clone->onOffSwitch()->setState(false);
    EXPECT_FALSE(clone->frequencySlider()->isEnabled());
    EXPECT_FALSE(clone->dailyStart()->isEnabled());
    clone->onOffSwitch()->setState(true);
    ASSERT_TRUE(window->savePreferences());
    const QRScheduleConfig saved = QRScheduleConfig::load(scheduleFile);
    EXPECT_TRUE(saved.boolValue(schedulekeys::kCloneBackupsOn));
    EXPECT_EQ(saved.stringValue(schedulekeys::kCloneFrequency), schedulekeys::kDaily);
    // The daily choice does not clear the other one: the interval of 3 hours is saved along with
    // the daily time.
    EXPECT_EQ(saved.integerValue(schedulekeys::kCloneInterval), 3);
    EXPECT_EQ(saved.stringValue(schedulekeys::kCloneDailyStartTime), QStringLiteral("22:15"));
}

// Unlike the service dictionaries, which are edited key by key, this one is written as a whole
// from the controls.
TEST_F(PreferencesWindowTest, TheReportSettingsAreStoredWhole)
{
    // Stored before the window opens, so the old recipient is loaded into the field; the unknown
    // key is there to be dropped.
    domain.update([](QVariantMap& d) {
        d.insert(notificationkeys::kSettingsKey, QVariantMap{{notificationkeys::kEmails, QStringList{"old@example.com"}},
                                                             {QStringLiteral("unknown"), 1}});
    });
    auto window = open();
    QVNotificationBox* reports = window->generalPane()->notifications();
    EXPECT_EQ(reports->recipients()->text(), QStringLiteral("old@example.com"));
    reports->recipients()->setText(QStringLiteral("a@example.com, b@example.com"));
    reports->onOffSwitch()->setState(true);
    reports->completedOption()->setChecked(true);
    reports->storageOption()->setChecked(true);
    reports->storagePercent()->setText(QStringLiteral("80"));
    reports->kind()->setCurrentIndex(2); // monthly
    reports->interval()->setValue(2);
    ASSERT_TRUE(window->savePreferences());
    const QVariantMap stored = domain.subDictionary(notificationkeys::kSettingsKey);
    // The typed line is split at the commas and the space after a comma is removed.
    EXPECT_EQ(stored.value(notificationkeys::kEmails).toStringList(), (QStringList{"a@example.com", "b@example.com"}));
    EXPECT_TRUE(stored.value(notificationkeys::kSchedulerState).toBool());
    // Only the two notices turned on are listed, and the percentage stays text.
    EXPECT_EQ(stored.value(notificationkeys::kOptions).toList(),
              (QVariantList{QStringLiteral("completed"), QVariantMap{{QStringLiteral("reached"), QStringLiteral("80")}}}));
    EXPECT_EQ(stored.value(notificationkeys::kSchedulerType).toString(), notificationkeys::kMonthly);
    EXPECT_EQ(stored.value(notificationkeys::kInterval).toString(), QStringLiteral("2"));
    EXPECT_FALSE(stored.contains(QStringLiteral("unknown")));
    EXPECT_EQ(services.timerUpdates, 1);
}

// One pair of time fields serves both schedule types, so an edit must go to the type selected at
// that moment. Here 07:30 belongs to weekday 2 and 20:00 to the window that is the same each day.
TEST_F(PreferencesWindowTest, ATimeChangeReachesTheWindowOfTheTypeShown)
{
    auto window = open();
    QVCloudScheduleBox* schedule = window->cloudPane()->schedule();
    schedule->perWeekday()->setChecked(true);
    schedule->shownDay()->setCurrentIndex(2);
    schedule->startTime()->setTime(QTime(7, 30));
    // Changes the type before the stop time is set, so 20:00 must not reach weekday 2.
    schedule->sameEveryDay()->setChecked(true);
    schedule->stopTime()->setTime(QTime(20, 0));
    schedule->dayButton(5)->setChecked(false);
    // Selects the per-weekday type again because the last choice is the one saved as the type; the
    // times of the other type are saved as well.
    schedule->perWeekday()->setChecked(true);
    ASSERT_TRUE(window->savePreferences());
    const QRScheduleConfig saved = QRScheduleConfig::load(scheduleFile);
    // True stands for the per-weekday type here, whatever the key's name suggests.
    EXPECT_TRUE(saved.boolValue(schedulekeys::kCloudScheduleIsDaily));
    EXPECT_EQ(saved.value(schedulekeys::kCloudBackupsWeekdayStartTimes).toStringList().value(2), QStringLiteral("07:30"));
    EXPECT_EQ(saved.stringValue(schedulekeys::kCloudDailyEndTime), QStringLiteral("20:00"));
    // Still 18:00, a value the test never set, which shows that the later stop time did not spill
    // over into the weekday list.
    EXPECT_EQ(saved.value(schedulekeys::kCloudBackupsWeekdayEndTimes).toStringList().value(2), QStringLiteral("18:00"));
    EXPECT_FALSE(saved.arrayValue(schedulekeys::kCloudBackupsWeekday).value(5).toBool());
}

} // namespace
