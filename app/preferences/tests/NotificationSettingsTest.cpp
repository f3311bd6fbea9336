/*
 * Checks the report settings in both directions: toDictionary() gives the stored form, including
 * the next time a report is due, and load() reads such a form back into the fields. The current
 * time is passed in as a fixed value, so the computed times are the same on every run. problem()
 * is tested apart from these, on numbers as the user types them.
 */
#include "app/preferences/QVNotificationSettings.h"

#include "app/reports/NotificationSettingsKeys.h"

#include <gtest/gtest.h>

namespace {

using namespace notificationkeys;

// The 30 seconds are deliberate test data: stored times end in ":00", so a result that kept its
// seconds would not match.
const QDateTime kNow(QDate(2026, 7, 15), QTime(12, 0, 30));

// The literal 00 in the pattern drops the seconds, so 12:00:30 gives "12:00:00".
QString minuteText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:00"));
}

TEST(NotificationSettingsTest, OptionsAreStoredInTheirFixedOrder)
{
    // The storage notice is set first and the completed one second, yet the stored list begins
    // with the completed one.
    QVNotificationSettings settings;
    settings.storageNotice = true;
    settings.storagePercent = QStringLiteral("80");
    settings.completedNotice = true;
    settings.noBackupNotice = true;
    settings.noBackupDays = QStringLiteral("5");
    // A notice without a number is stored as plain text, and one with a number as a map of one
    // entry whose value stays a string.
    const QVariantList expected = {kCompletedOption, QVariantMap{{kNoBackupOption, QStringLiteral("5")}},
                                   QVariantMap{{kReachedOption, QStringLiteral("80")}}};
    EXPECT_EQ(settings.toDictionary(kNow).value(kOptions).toList(), expected);

    const QVariantMap none = QVNotificationSettings().toDictionary(kNow);
    EXPECT_EQ(none.value(kOptions).toList(), QVariantList());
    // Settings with nothing turned on still store all seven entries; only the options list is
    // empty.
    EXPECT_EQ(none.size(), 7);
}

// The next time is the start plus whole steps until it lies past now. Weekly from ten days ago
// goes through -10 and -3 to +4 days. Two months count as 60 days, so -45 becomes +15; calendar
// months from May 31 would give +16. A start in the future is taken as it is.
TEST(NotificationSettingsTest, NextTimeStepsFromTheStartPastNow)
{
    using Kind = QVNotificationSettings::Kind;
    const struct {
        const char* name;
        Kind kind;
        int interval;
        QDateTime start;
        QDateTime next;
    } cases[] = {
        {"weekly, ten days ago", Kind::Weekly, 1, kNow.addDays(-10), kNow.addDays(4)},
        {"start in the future", Kind::Daily, 1, kNow.addDays(3), kNow.addDays(3)},
        {"daily, a year ago", Kind::Daily, 1, kNow.addDays(-365).addSecs(3600), kNow.addSecs(3600)},
        {"monthly every two", Kind::Monthly, 2, kNow.addDays(-45), kNow.addDays(15)},
        // An interval below one would never reach the present; it counts as one.
        {"interval zero", Kind::Daily, 0, kNow.addDays(-2).addSecs(60), kNow.addSecs(60)},
    };
    for (const auto& c : cases) {
        QVNotificationSettings settings;
        settings.kind = c.kind;
        settings.interval = c.interval;
        settings.startTime = c.start;
        const QVariantMap stored = settings.toDictionary(kNow);
        // The start is stored as entered; only the next time is moved forward.
        EXPECT_EQ(stored.value(kStartTime).toString(), minuteText(c.start)) << c.name;
        EXPECT_EQ(stored.value(kNextTime).toString(), minuteText(c.next)) << c.name;
        // The interval is stored as text and after the correction, so 0 is saved as "1".
        EXPECT_EQ(stored.value(kInterval).toString(), QString::number(std::max(c.interval, 1))) << c.name;
        EXPECT_EQ(stored.value(kSchedulerType).toString(), QVNotificationSettings::kindName(c.kind)) << c.name;
    }
}

TEST(NotificationSettingsTest, LoadTurnsNoticesOnAndKeepsWhatTheDictionaryLacks)
{
    QVNotificationSettings settings;
    settings.noBackupNotice = true;
    settings.noBackupDays = QStringLiteral("3");
    // The text is longer than the one toDictionary() writes and still turns the notice on, while
    // the 42 is neither text nor a map and is passed over.
    settings.load({{kOptions, QVariantList{QStringLiteral("send completed backups"),
                                           QVariantMap{{kReachedOption, QStringLiteral("90")}}, 42}},
                   {kEmails, QStringList{QStringLiteral("a@example.com")}},
                   {kSchedulerState, true},
                   {kSchedulerType, kMonthly},
                   {kStartTime, QStringLiteral("2026-07-01 08:30:00")}},
                  kNow);
    EXPECT_TRUE(settings.completedNotice);
    EXPECT_TRUE(settings.noBackupNotice); // loading never turns a notice off
    EXPECT_EQ(settings.noBackupDays, QStringLiteral("3"));
    EXPECT_TRUE(settings.storageNotice);
    EXPECT_EQ(settings.storagePercent, QStringLiteral("90"));
    EXPECT_EQ(settings.emails, QStringList{QStringLiteral("a@example.com")});
    EXPECT_TRUE(settings.reportsOn);
    EXPECT_EQ(settings.kind, QVNotificationSettings::Kind::Monthly);
    EXPECT_EQ(settings.startTime, QDateTime(QDate(2026, 7, 1), QTime(8, 30)));

    // Neither "hourly" nor "soon" can be read: the kind stays at its initial Daily, and the notice
    // set before stays on because the dictionary has no options.
    QVNotificationSettings untouched;
    untouched.completedNotice = true;
    untouched.load({{kSchedulerType, QStringLiteral("hourly")}, {kStartTime, QStringLiteral("soon")}}, kNow);
    EXPECT_TRUE(untouched.completedNotice);
    EXPECT_EQ(untouched.kind, QVNotificationSettings::Kind::Daily);
    EXPECT_EQ(untouched.startTime, kNow); // an unreadable start shows the current time
}

TEST(NotificationSettingsTest, SavedSettingsLoadBackTheSame)
{
    QVNotificationSettings saved;
    saved.emails = {QStringLiteral("a@example.com"), QStringLiteral("b@example.com")};
    saved.reportsOn = true;
    saved.noBackupNotice = true;
    saved.noBackupDays = QStringLiteral("7");
    saved.kind = QVNotificationSettings::Kind::Weekly;
    saved.startTime = QDateTime(QDate(2026, 7, 20), QTime(9, 15));
    QVNotificationSettings loaded;
    loaded.load(saved.toDictionary(kNow), kNow);
    // Compares the stored forms, so a field that toDictionary() leaves out would not be noticed
    // here.
    EXPECT_EQ(loaded.toDictionary(kNow), saved.toDictionary(kNow));
}

// Each refused row has just one bad value, so a failure points to one check. Days must be a whole
// number from 1 up, with spaces around it allowed; for the percentage, 100 passes while 0, 101 and
// 8.5 do not.
TEST(NotificationSettingsTest, TypedNumbersAreChecked)
{
    const struct {
        const char* days;
        const char* percent;
        bool acceptable;
    } cases[] = {
        {"5", "80", true}, {" 1 ", "100", true}, {"0", "80", false}, {"-2", "80", false},
        {"five", "80", false}, {"", "80", false}, {"5", "101", false}, {"5", "0", false}, {"5", "8.5", false},
    };
    for (const auto& c : cases) {
        QVNotificationSettings settings;
        // Both notices have to be on, as a number is checked only when its notice is.
        settings.noBackupNotice = true;
        settings.noBackupDays = QString::fromUtf8(c.days);
        settings.storageNotice = true;
        settings.storagePercent = QString::fromUtf8(c.percent);
        EXPECT_EQ(settings.problem().isEmpty(), c.acceptable) << c.days << " / " << c.percent;
    }
    QVNotificationSettings off; // unchecked notices are not checked
    off.noBackupDays = QStringLiteral("never");
    EXPECT_TRUE(off.problem().isEmpty());
}

} // namespace
