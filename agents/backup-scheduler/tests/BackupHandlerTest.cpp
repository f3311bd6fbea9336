/*
 * Drives BackupHandler tick by tick with a settable clock, a schedule file in a temporary home and
 * fakes for both services, then checks the calls, the notifications and the written file. A test
 * writes its schedule first, because the first handler() call builds the handler, which loads the
 * file at that moment; later edits need getSettings() to be seen. tickAt() moves the clock and
 * runs one scheduleTimer(). The last two tests put the real bus client in place of the recording
 * cloud.
 */
#include "agents/backup-scheduler/BackupHandler.h"
#include "agents/backup-scheduler/BusCloudBackupControl.h"
#include "agents/backup-scheduler/CloudBackupControl.h"
#include "agents/backup-scheduler/LocalBackupService.h"
#include "agents/backup-scheduler/ScheduleWindow.h"

#include "RecordingBackupService.h"

#include "interfaces/Notifications.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <functional>

using namespace schedulekeys;
using sharednotifications::kCloudStartedByScheduler;
using sharednotifications::kCloudStoppedByScheduler;

namespace {

const QString kResume = QStringLiteral("resumeByScheduler");
const QString kPause = QStringLiteral("pauseByScheduler");

class RecordingCloud : public CloudBackupControl {
public:
    bool pauseByScheduler() override { return record(kPause); }
    bool resumeByScheduler() override { return record(kResume); }

    QStringList calls;
    bool reachable = true;

private:
    bool record(const QString& call)
    {
        // Recorded even when the call is then reported as failed, so a test can count the retries.
        calls.append(call);
        return reachable;
    }
};

// With running set to false both questions answer nothing, as for a service that cannot be
// reached. startBackup() still counts the attempt but reports failure.
class FakeLocalService : public LocalBackupService {
public:
    std::optional<bool> isExecuting() override { return running ? std::optional<bool>(executing) : std::nullopt; }
    std::optional<bool> isCacheReady() override { return running ? std::optional<bool>(cacheReady) : std::nullopt; }
    bool startBackup() override
    {
        ++starts;
        return running;
    }

    bool running = true;
    bool executing = false;
    bool cacheReady = true;
    int starts = 0;
};

// A Monday.
const QDate kMonday(2026, 12, 14);

// googletest builds a new fixture for each test, so the clock, the file, the fakes and the handler
// start afresh every time.
class BackupHandlerTest : public ::testing::Test {
protected:
    void writeSchedule(const std::function<void(QRScheduleConfig&)>& change)
    {
        // Goes through update(), so keys that the change leaves out keep their values. A failed
        // ASSERT_TRUE returns from this helper only, not from the calling test.
        ASSERT_TRUE(QRScheduleConfig::update(change, m_path));
    }

    // The every-day cloud window.
    void everyDayCloudWindow(const char* start, const char* end)
    {
        writeSchedule([&](QRScheduleConfig& c) {
            c.setValue(kCloudBackupsOn, true);
            // False selects the single window for every day, which reads the two times below.
            c.setValue(kCloudScheduleIsDaily, false);
            c.setValue(kCloudDailyStartTime, QString::fromLatin1(start));
            c.setValue(kCloudDailyEndTime, QString::fromLatin1(end));
        });
    }

    // Builds the handler on first use. The cloud argument counts only in that call; later calls
    // return the same handler whatever they pass.
    BackupHandler& handler(CloudBackupControl* cloud = nullptr)
    {
        if (!m_handler)
            m_handler = std::make_unique<BackupHandler>(BackupHandler::Dependencies{
                [this] { return m_now; }, cloud ? cloud : &m_cloud, &m_local,
                [this](const QString& name) { m_posted.append(name); }, m_path});
        return *m_handler;
    }

    void tickAt(QDate day, const char* time)
    {
        // The clock moves before the tick, since the handler reads m_now through its lambda.
        m_now = QDateTime(day, QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm")));
        handler().scheduleTimer();
    }

    QRScheduleConfig fileNow() const { return QRScheduleConfig::load(m_path); }

    // Declared before m_path, whose initializer asks it for the file's place.
    platform::testing::TemporaryHome m_home;
    QString m_path = m_home.filePath(QStringLiteral("support/vaskScheduleConfig.plist"));
    QDateTime m_now = QDateTime(kMonday, QTime(12, 0));
    RecordingCloud m_cloud;
    FakeLocalService m_local;
    QStringList m_posted;
    // Declared last and so destroyed first, before the fakes it points to.
    std::unique_ptr<BackupHandler> m_handler;
};

TEST_F(BackupHandlerTest, CloudWindowAcrossMidnightIsSentOnlyWhenTheDecisionChanges)
{
    everyDayCloudWindow("22:00", "06:00");
    // 23:30 resumes and 05:59 is still inside. 06:00 pauses because the end minute is outside;
    // 22:00, the start minute, is outside too, so the second resume comes at 22:01.
    for (const char* time : {"23:30", "23:31", "05:59", "06:00", "12:00", "22:00", "22:01", "22:02"})
        tickAt(kMonday, time);
    EXPECT_EQ(m_cloud.calls, (QStringList{kResume, kPause, kResume}));
    EXPECT_EQ(m_posted, (QStringList{kCloudStartedByScheduler, kCloudStoppedByScheduler, kCloudStartedByScheduler}));
    // Each start is written back as the last cloud backup.
    EXPECT_EQ(schedulewindow::parseDateDescription(fileNow().stringValue(kCloudLastBackup)),
              QDateTime(kMonday, QTime(22, 1)));
}

TEST_F(BackupHandlerTest, AFreshStartOutsideTheWindowStopsTheBackupThatRuns)
{
    everyDayCloudWindow("08:00", "18:00");
    tickAt(kMonday, "19:00");
    // The state is Unknown at first, which differs from Stopped, so the pause is sent although the
    // scheduler never resumed anything.
    EXPECT_EQ(m_cloud.calls, QStringList{kPause});
    EXPECT_EQ(m_posted, QStringList{kCloudStoppedByScheduler});
}

TEST_F(BackupHandlerTest, NothingIsAnnouncedUntilTheServiceTookTheCall)
{
    everyDayCloudWindow("08:00", "18:00");
    m_cloud.reachable = false;
    tickAt(kMonday, "19:00");
    tickAt(kMonday, "19:01");
    EXPECT_TRUE(m_posted.isEmpty());
    EXPECT_EQ(handler().cloudState(), BackupHandler::CloudState::Unknown);
    m_cloud.reachable = true;
    tickAt(kMonday, "19:02");
    // One attempt per tick: the two that failed left the state Unknown, so the third was still
    // sent.
    EXPECT_EQ(m_cloud.calls, (QStringList{kPause, kPause, kPause}));
    EXPECT_EQ(m_posted, QStringList{kCloudStoppedByScheduler});
}

TEST_F(BackupHandlerTest, AServiceThatStartedAgainIsToldOnceMore)
{
    everyDayCloudWindow("08:00", "18:00");
    tickAt(kMonday, "19:00");
    handler().forgetCloudState();
    // The decision is the same as before, but the forgotten state lets it through once; the tick
    // at 19:02 is silent again.
    tickAt(kMonday, "19:01");
    tickAt(kMonday, "19:02");
    EXPECT_EQ(m_cloud.calls, (QStringList{kPause, kPause}));
}

TEST_F(BackupHandlerTest, TurningTheCloudScheduleOffLiftsItsPause)
{
    everyDayCloudWindow("08:00", "18:00");
    tickAt(kMonday, "19:00");
    writeSchedule([](QRScheduleConfig& c) { c.setValue(kCloudBackupsOn, false); });
    // The handler decides from its loaded copy, so without this reload it would still see the
    // schedule as on.
    handler().getSettings();
    tickAt(kMonday, "19:01");
    tickAt(kMonday, "19:02");
    // One resume for two ticks: the release left the state Unknown, and only Stopped leads to a
    // release.
    EXPECT_EQ(m_cloud.calls, (QStringList{kPause, kResume}));
}

TEST_F(BackupHandlerTest, PerWeekdayWindowsUseTheDayOfTheWeek)
{
    const QDate sunday = kMonday.addDays(6);
    QVariantList enabled(QRScheduleConfig::kWeekdays, true);
    enabled[1] = false; // Tuesday
    QVariantList starts(QRScheduleConfig::kWeekdays, QStringLiteral("08:00"));
    QVariantList ends(QRScheduleConfig::kWeekdays, QStringLiteral("18:00"));
    // Sunday has index 6 and gets a window of its own, so reading any other day's entry would give
    // a different result at 12:00.
    starts[6] = QStringLiteral("20:00");
    ends[6] = QStringLiteral("23:00");
    writeSchedule([&](QRScheduleConfig& c) {
        c.setValue(kCloudBackupsOn, true);
        c.setValue(kCloudScheduleIsDaily, true);
        c.setValue(kCloudBackupsWeekday, enabled);
        c.setValue(kCloudBackupsWeekdayStartTimes, starts);
        c.setValue(kCloudBackupsWeekdayEndTimes, ends);
    });
    tickAt(kMonday, "12:00");           // inside Monday's window
    tickAt(kMonday.addDays(1), "23:00"); // Tuesday is off: nothing at all
    // The state is still Started from Monday, so this tick outside 20:00 to 23:00 sends a pause.
    tickAt(sunday, "12:00");            // Sunday's own window: outside
    tickAt(sunday, "21:00");
    EXPECT_EQ(m_cloud.calls, (QStringList{kResume, kPause, kResume}));
}

TEST_F(BackupHandlerTest, AnEmptyDayListEnablesEveryDay)
{
    writeSchedule([](QRScheduleConfig& c) {
        c.setValue(kCloudBackupsOn, true);
        c.setValue(kCloudScheduleIsDaily, true);
        // With an empty list the check for an enabled day is passed over, so the window alone
        // decides on Tuesday.
        c.setValue(kCloudBackupsWeekday, QVariantList());
    });
    tickAt(kMonday.addDays(1), "12:00"); // the initial window is 06:00-18:00
    EXPECT_EQ(m_cloud.calls, QStringList{kResume});
}

// One row of the local schedule table: the kind of schedule, the age of the last backup, the time
// of the tick and whether a start is expected. The interval matters only to the hourly rows.
struct LocalCase {
    const char* name;
    bool hourly;
    qlonglong interval;
    double hoursSinceLast; // < 0: never
    const char* now;
    bool started;
};

// Combines the fixture with the table, so each row gets its own handler, file and fakes.
class LocalScheduleTest : public BackupHandlerTest, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(LocalScheduleTest, StartsWhenDue)
{
    const LocalCase& c = GetParam();
    const QDateTime now(kMonday, QTime::fromString(QString::fromLatin1(c.now), QStringLiteral("HH:mm")));
    writeSchedule([&](QRScheduleConfig& config) {
        config.setValue(kLocalBackupsOn, true);
        config.setValue(kLocalFrequency, c.hourly ? kHourly : kDaily);
        config.setValue(kLocalInterval, c.interval);
        // The daily window and the skip window are both written for every row, whichever kind it
        // tests, so a rule that read the other kind's times would show up.
        config.setValue(kLocalDailyStartTime, QStringLiteral("01:00"));
        config.setValue(kLocalDailyEndTime, QStringLiteral("18:00"));
        config.setValue(kLocalSkipTimesActive, true);
        config.setValue(kLocalSkipStartTime, QStringLiteral("22:00"));
        config.setValue(kLocalSkipEndTime, QStringLiteral("23:00"));
        // A negative age leaves the last-backup key as it was, which stands for a backup that
        // never ran. An age of 1.5 is written as the moment 5400 seconds before the tick.
        if (c.hoursSinceLast >= 0)
            config.setValue(kLocalLastBackup,
                            schedulewindow::dateDescription(now.addSecs(qint64(-c.hoursSinceLast * 3600))));
    });
    tickAt(kMonday, c.now);
    EXPECT_EQ(m_local.starts, c.started ? 1 : 0);
    if (c.started) {
        // The file holds UTC and now is local time; QDateTime compares the moments, so the two are
        // equal.
        EXPECT_EQ(schedulewindow::parseDateDescription(fileNow().stringValue(kLocalLastBackup)), now);
    }
    EXPECT_TRUE(m_cloud.calls.isEmpty());
}

// The rows lie on both sides of the hour limits: 23 and 25 around 24, 1.5 and 2.5 around an
// interval of 2. DailyOutsideWindow and HourlyInsideSkipWindow use a backup that never ran, so
// only the window can hold them back.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalScheduleTest,
    ::testing::Values(LocalCase{"DailyWithin24Hours", false, 1, 23, "12:00", false},
                      LocalCase{"DailyAfter25Hours", false, 1, 25, "12:00", true},
                      LocalCase{"DailyNeverRan", false, 1, -1, "12:00", true},
                      LocalCase{"DailyOutsideWindow", false, 1, -1, "19:00", false},
                      LocalCase{"HourlyTooSoon", true, 2, 1.5, "12:00", false},
                      LocalCase{"HourlyDue", true, 2, 2.5, "12:00", true},
                      LocalCase{"HourlyNeverRan", true, 2, -1, "12:00", true},
                      LocalCase{"HourlyInsideSkipWindow", true, 2, -1, "22:30", false}),
    [](const ::testing::TestParamInfo<LocalCase>& info) { return std::string(info.param.name); });

TEST_F(BackupHandlerTest, ALocalServiceThatIsBusyOrAbsentStartsNothingAndWritesNothing)
{
    writeSchedule([](QRScheduleConfig& c) {
        c.setValue(kLocalBackupsOn, true);
        c.setValue(kLocalFrequency, kHourly);
        // With no skip window and no recorded backup, a start is due at every tick, so only the
        // service's answers can prevent it.
        c.setValue(kLocalSkipTimesActive, false);
    });
    m_local.executing = true;
    tickAt(kMonday, "12:00");
    // Cleared again so that the next tick is held back by the cache alone.
    m_local.executing = false;
    m_local.cacheReady = false;
    tickAt(kMonday, "12:01");
    m_local.running = false;
    tickAt(kMonday, "12:02");
    EXPECT_EQ(m_local.starts, 0);
    EXPECT_TRUE(fileNow().stringValue(kLocalLastBackup).isEmpty());
}

TEST_F(BackupHandlerTest, ASkipWindowAcrossMidnightNeverSkips)
{
    writeSchedule([](QRScheduleConfig& c) {
        c.setValue(kLocalBackupsOn, true);
        c.setValue(kLocalFrequency, kHourly);
        c.setValue(kLocalSkipTimesActive, true);
        c.setValue(kLocalSkipStartTime, QStringLiteral("23:00"));
        c.setValue(kLocalSkipEndTime, QStringLiteral("01:00"));
    });
    // On the clock 23:30 lies between 23:00 and 01:00, but as text "01:00" is not greater than
    // "23:30", so the backup starts.
    tickAt(kMonday, "23:30");
    EXPECT_EQ(m_local.starts, 1);
}

TEST_F(BackupHandlerTest, WritingTheLastBackupKeepsWhatThePreferencesSavedMeanwhile)
{
    everyDayCloudWindow("08:00", "18:00");
    // Built before the edit below, so the handler's copy is older than the file. Saving that whole
    // copy would bring the old start time back.
    handler();
    writeSchedule([](QRScheduleConfig& c) { c.setValue(kLocalDailyStartTime, QStringLiteral("03:00")); });
    tickAt(kMonday, "12:00");
    const QRScheduleConfig saved = fileNow();
    EXPECT_EQ(saved.stringValue(kLocalDailyStartTime), QStringLiteral("03:00"));
    EXPECT_FALSE(saved.stringValue(kCloudLastBackup).isEmpty());
}

TEST_F(BackupHandlerTest, TheCloneScheduleOnlyLogs)
{
    writeSchedule([](QRScheduleConfig& c) {
        c.setValue(kCloneBackupsOn, true);
        c.setValue(kCloneFrequency, kDaily);
    });
    // Ticks at two different times of day; neither may reach a service or post anything.
    tickAt(kMonday, "19:00");
    tickAt(kMonday, "12:00");
    EXPECT_TRUE(m_cloud.calls.isEmpty());
    EXPECT_EQ(m_local.starts, 0);
    EXPECT_TRUE(m_posted.isEmpty());
}

// The real bus path: one-way calls confirmed by the service's answer.
TEST_F(BackupHandlerTest, PauseAndResumeReachAServiceOnTheBusOnlyOnAChange)
{
    const QString name = QStringLiteral("com.veltranic.QuarnDrive-Vask.schedulertest.qbackup");
    RecordingBackupServiceHost service(name);
    // Stops the test here if the host did not start, since the calls expected below could not
    // arrive.
    ASSERT_TRUE(service.started());
    BusCloudBackupControl bus(name);
    everyDayCloudWindow("22:00", "06:00");
    // This first call ties the handler to the bus client; tickAt() passes no cloud and gets the
    // same handler.
    handler(&bus);
    // 21:59 pauses, 22:00 is still outside, 22:01 resumes and 23:00 changes nothing. 06:00, the
    // end minute, pauses, and 06:01 is silent.
    for (const char* time : {"21:59", "22:00", "22:01", "23:00", "06:00", "06:01"})
        tickAt(kMonday, time);
    EXPECT_EQ(service.calls(), (QStringList{kPause, kResume, kPause}));
    EXPECT_EQ(m_posted, (QStringList{kCloudStoppedByScheduler, kCloudStartedByScheduler, kCloudStoppedByScheduler}));
}

TEST_F(BackupHandlerTest, AServiceNobodyServesIsNotReportedAsPaused)
{
    BusCloudBackupControl bus(QStringLiteral("com.veltranic.QuarnDrive-Vask.schedulertest.nobody"));
    everyDayCloudWindow("08:00", "18:00");
    handler(&bus);
    tickAt(kMonday, "19:00");
    EXPECT_TRUE(m_posted.isEmpty());
    // Without an answer sendAndConfirm() returns false, so the state is not moved to Stopped and a
    // later tick would try again.
    EXPECT_EQ(handler().cloudState(), BackupHandler::CloudState::Unknown);
}

} // namespace
