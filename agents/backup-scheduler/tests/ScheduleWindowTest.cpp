/*
 * Pins down the pure time rules of the schedule: whether a clock time falls in a daily window, how
 * weekdays are numbered, and how dates are written and read as text. Window cases run through one
 * parameterized test. Malformed text must give an empty optional, which is a different answer from
 * "outside".
 */
#include "agents/backup-scheduler/ScheduleWindow.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace schedulewindow;

namespace {

// The window's ends are given as HH:mm, while now also has seconds, so that a case can test how a
// partly elapsed minute counts.
struct WindowCase {
    const char* start;
    const char* end;
    const char* now;
    bool inside;
};

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, InsideOrOutside)
{
    const WindowCase& c = GetParam();
    const QTime now = QTime::fromString(QString::fromLatin1(c.now), QStringLiteral("HH:mm:ss"));
    const std::optional<bool> inside = isInsideWindow(QString::fromLatin1(c.start), QString::fromLatin1(c.end), now);
    // An empty optional would mean the window texts were rejected, so this stops the case before
    // the dereference below.
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(*inside, c.inside) << c.start << "-" << c.end << " at " << c.now;
}

// With 22:00 to 06:00, a time is inside when it is after the start or before the end. 22:00:30
// counts as 22:00, which equals the start and is outside; 22:01:00 is the first moment inside, and
// 05:59:59 counts as 05:59 and is still inside.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowTest,
    ::testing::Values(
        // Across midnight.
        WindowCase{"22:00", "06:00", "23:30:00", true}, WindowCase{"22:00", "06:00", "05:59:59", true},
        WindowCase{"22:00", "06:00", "06:00:00", false}, WindowCase{"22:00", "06:00", "12:00:00", false},
        WindowCase{"22:00", "06:00", "22:00:30", false}, WindowCase{"22:00", "06:00", "22:01:00", true},
        WindowCase{"22:00", "06:00", "00:00:00", true},
        // Within one day: both ends are outside, at minute resolution.
        WindowCase{"09:00", "17:00", "09:00:59", false}, WindowCase{"09:00", "17:00", "09:01:00", true},
        WindowCase{"09:00", "17:00", "16:59:59", true}, WindowCase{"09:00", "17:00", "17:00:00", false},
        WindowCase{"09:00", "17:00", "03:00:00", false},
        // Equal times: the whole day.
        WindowCase{"08:00", "08:00", "08:00:00", true}, WindowCase{"08:00", "08:00", "20:00:00", true}));

TEST(ScheduleWindow, TimesThatAreNotHoursAndMinutesDecideNothing)
{
    for (const char* text : {"", "6:00", "24:00", "06:60", "06:00:00", "ab:cd", " 06:00"})
        EXPECT_FALSE(isInsideWindow(QString::fromLatin1(text), QStringLiteral("18:00"), QTime(12, 0)).has_value())
            << text;
    EXPECT_EQ(parseClockTime(QStringLiteral("23:59")), QTime(23, 59));
}

TEST(ScheduleWindow, WeekdaysCountFromMonday)
{
    // The index is zero-based, unlike QDate::dayOfWeek(), which gives 1 for Monday.
    EXPECT_EQ(weekdayIndex(QDate(2026, 12, 14)), 0); // a Monday
    EXPECT_EQ(weekdayIndex(QDate(2026, 12, 19)), 5); // Saturday
    EXPECT_EQ(weekdayIndex(QDate(2026, 12, 20)), 6); // Sunday
}

TEST(ScheduleWindow, DateDescriptionsReadBackToTheSameMoment)
{
    // The moment is at two hours ahead of UTC, so 15:45:07 is written as 13:45:07 +0000.
    const QDateTime moment(QDate(2026, 5, 1), QTime(15, 45, 7), QTimeZone(2 * 3600));
    const QString text = dateDescription(moment);
    EXPECT_EQ(text, QStringLiteral("2026-05-01 13:45:07 +0000"));
    // QDateTime compares moments, not offsets, so 10:45:07 -0300 below equals it too: 10:45:07
    // plus three hours is 13:45:07 UTC.
    EXPECT_EQ(parseDateDescription(text), moment);
    EXPECT_EQ(parseDateDescription(QStringLiteral("2026-05-01 15:45:07 +0200")), moment);
    EXPECT_EQ(parseDateDescription(QStringLiteral("2026-05-01 10:45:07 -0300")), moment);
    for (const char* text : {"", "2026-05-01", "2026-13-01 10:00:00 +0000", "yesterday"})
        EXPECT_FALSE(parseDateDescription(QString::fromLatin1(text)).has_value()) << text;
}

} // namespace
