/*
 * Checks the schedule as the pane edits it. The values are taken from a loaded record with
 * fromConfig, changed, and written with save, whose result tells whether the file was written and
 * whether the cloud schedule went from on to off; announce turns that result into notifications. A
 * save has to change the pane's keys in the file as it stands at that moment, because the
 * scheduler may have written to it since the pane loaded its values.
 */
#include "app/preferences/QVScheduleSettings.h"

#include "app/preferences/QVScheduleNotices.h"
#include "interfaces/Notifications.h"

#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

namespace {

using namespace schedulekeys;

class ScheduleSettingsTest : public ::testing::Test {
protected:
    platform::testing::TemporaryHome home;
    // Worked out after home is set up, so it points into the temporary home.
    QString path = QRScheduleConfig::filePath();
};

TEST_F(ScheduleSettingsTest, FreshFileShowsTheInitialSchedule)
{
    const QVScheduleSettings shown = QVScheduleSettings::fromConfig(QRScheduleConfig::load(path));
    EXPECT_FALSE(shown.cloudOn);
    EXPECT_FALSE(shown.cloudPerWeekday);
    EXPECT_EQ(shown.cloudDayStarts, QStringList(7, QStringLiteral("06:00")));
    EXPECT_EQ(shown.cloudStart, QStringLiteral("01:00"));
    EXPECT_TRUE(shown.local.hourly);
    EXPECT_TRUE(shown.clone.skipActive);
    EXPECT_EQ(shown.local.intervalHours, 1);
}

TEST_F(ScheduleSettingsTest, SaveWritesThePanesKeysAndKeepsTheSchedulers)
{
    QRScheduleConfig before;
    before.setValue(kCloudBackupsOn, true);
    // The interval 5 and the source "vol-1" differ from the initial values. A save that started
    // from a fresh record would lose them and fail the checks at the end.
    before.setValue(kCloudInterval, 5);
    before.setValue(kCloneSourceUUID, QStringLiteral("vol-1"));
    ASSERT_TRUE(before.saveToFile(path));

    // Taken before the scheduler's update below, so these values come from an older state of the
    // file than the one save will meet.
    QVScheduleSettings edited = QVScheduleSettings::fromConfig(QRScheduleConfig::load(path));
    // The scheduler records a backup while the window is open.
    ASSERT_TRUE(QRScheduleConfig::update(
        [](QRScheduleConfig& c) { c.setValue(kCloudLastBackup, QStringLiteral("2026-07-15 10:00:00 +0000")); }, path));

    edited.cloudOn = false;
    edited.cloudPerWeekday = true;
    edited.cloudDays[5] = false;
    edited.cloudDays[6] = false;
    edited.cloudDayStarts[2] = QStringLiteral("07:30");
    edited.cloudEnd = QStringLiteral("20:00");
    // Filled by position, so it depends on the member order: the second value is the hourly flag,
    // whose false is stored as kDaily, the third is the interval, the fourth the skip switch and
    // the last the skip end time.
    edited.local = {true, false, 3, false, QStringLiteral("02:00"), QStringLiteral("05:00"), QStringLiteral("19:00"),
                    QStringLiteral("23:00")};
    edited.clone.intervalHours = 0; // below the minimum
    const QVScheduleSettings::SaveResult result = edited.save(path);
    EXPECT_TRUE(result.written);
    // The file still had the cloud schedule on, and this save turns it off.
    EXPECT_TRUE(result.cloudTurnedOff);

    const QRScheduleConfig after = QRScheduleConfig::load(path);
    EXPECT_FALSE(after.boolValue(kCloudBackupsOn));
    EXPECT_TRUE(after.boolValue(kCloudScheduleIsDaily));
    EXPECT_EQ(after.arrayValue(kCloudBackupsWeekday), (QVariantList{true, true, true, true, true, false, false}));
    EXPECT_EQ(after.arrayValue(kCloudBackupsWeekdayStartTimes).value(2).toString(), QStringLiteral("07:30"));
    EXPECT_EQ(after.stringValue(kCloudDailyEndTime), QStringLiteral("20:00"));
    EXPECT_EQ(after.stringValue(kLocalFrequency), kDaily);
    EXPECT_EQ(after.integerValue(kLocalInterval), 3);
    EXPECT_FALSE(after.boolValue(kLocalSkipTimesActive));
    EXPECT_EQ(after.stringValue(kLocalSkipEndTime), QStringLiteral("23:00"));
    EXPECT_EQ(after.integerValue(kCloneInterval), 1);
    // Keys the pane does not own.
    EXPECT_EQ(after.stringValue(kCloudLastBackup), QStringLiteral("2026-07-15 10:00:00 +0000"));
    EXPECT_EQ(after.integerValue(kCloudInterval), 5);
    EXPECT_EQ(after.stringValue(kCloneSourceUUID), QStringLiteral("vol-1"));

    // The whole form must come back as edited, except that the clone interval of 0 was raised to 1
    // on the way to the file.
    EXPECT_EQ(QVScheduleSettings::fromConfig(after), [&] {
        QVScheduleSettings expected = edited;
        expected.clone.intervalHours = 1;
        return expected;
    }());
    // Saved again with the cloud still off: no second turn-off.
    EXPECT_FALSE(edited.save(path).cloudTurnedOff);
}

TEST_F(ScheduleSettingsTest, WeekdayListsOfTheWrongLengthKeepTheStoredOnes)
{
    QVScheduleSettings edited = QVScheduleSettings::fromConfig(QRScheduleConfig());
    // One entry cannot cover seven days, so save leaves out this list but still succeeds. No file
    // exists yet, so the stored list that remains is the initial one.
    edited.cloudDayStarts = {QStringLiteral("09:00")};
    ASSERT_TRUE(edited.save(path).written);
    EXPECT_EQ(QRScheduleConfig::load(path).arrayValue(kCloudBackupsWeekdayStartTimes),
              QVariantList(7, QStringLiteral("06:00")));
}

TEST_F(ScheduleSettingsTest, SavesAreAnnounced)
{
    QStringList posted;
    // Records each notification as name/object in place of posting it. The callback refers to
    // posted, which therefore has to outlive notices.
    const QVScheduleNotices notices([&](const QString& name, const QString& object) { posted << name + '/' + object; });
    QVScheduleSettings settings = QVScheduleSettings::fromConfig(QRScheduleConfig());
    settings.cloudOn = true;
    notices.announce(settings.save(path));
    settings.cloudOn = false;
    notices.announce(settings.save(path));
    notices.announce(settings.save(path));
    const QString changed = sharednotifications::kSchedulerSettingsChanged + '/';
    const QString off = sharednotifications::kCloudSchedulerOff + '/' + sharednotifications::kSchedulerObject;
    // The first save turns the cloud on and gives one change notice with an empty object. The
    // second turns it off and adds the off notice after the change notice. The third finds it
    // already off, so only the change notice follows.
    EXPECT_EQ(posted, (QStringList{changed, changed, off, changed}));
}

} // namespace
