/*
 * Checks the schedule arithmetic with a table of cases, each giving a start, a repeat type, a
 * count, the present moment and the expected next run. The parameterised test turns the texts into
 * Berlin wall-clock times, calls nextRunAfter() and compares; an empty expected text stands for no
 * next run. A separate test covers the conversion to and from text and input that cannot be read.
 */
#include "core/clonetasks/CloneSchedule.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace cloneschedule;

namespace {

const QTimeZone kBerlin("Europe/Berlin");

// Takes the digits of the text as Berlin wall time by rebuilding the value from its date and time.
// Converting the parsed value to the zone instead would shift the hour on a machine set to another
// zone.
QDateTime at(const char* text)
{
    const QDateTime wall = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QDateTime(wall.date(), wall.time(), kBerlin);
}

struct NextCase {
    const char* name;
    const char* start;
    const char* type;
    qint64 count;
    const char* now;
    const char* next; // "" for none
};

class NextRunTest : public ::testing::TestWithParam<NextCase> {};

// A run due exactly now does not count: daily at 02:00 asked at 02:00 gives the next day. Every
// two hours from 01:30 gives 03:30, 05:30 and 07:30, so 06:00 leads to 07:30.
TEST_P(NextRunTest, IsTheFirstRunAfterNow)
{
    const NextCase& c = GetParam();
    const std::optional<QDateTime> next = nextRunAfter(at(c.start), QString::fromLatin1(c.type), c.count, at(c.now));
    // The streamed text is evaluated only when the expectation fails, which here means that next
    // holds a value to print.
    if (QByteArray(c.next).isEmpty())
        EXPECT_FALSE(next.has_value()) << next->toString().toStdString();
    else
        EXPECT_EQ(next, at(c.next)) << (next ? next->toString().toStdString() : "none");
}

// Monthly runs count from the start, not from the previous run: 31 January gives 28 February and
// then 31 March, where counting on from February would give 28 March. A start still ahead is
// returned even with a count of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextRunTest,
    ::testing::Values(
        NextCase{"DailyDueNowMovesToTomorrow", "2024-01-01 02:00:00", "Daily", 1, "2026-03-10 02:00:00",
                 "2026-03-11 02:00:00"},
        NextCase{"DailyEveryThirdDay", "2026-03-01 02:00:00", "Daily", 3, "2026-03-05 12:00:00",
                 "2026-03-07 02:00:00"},
        NextCase{"HourlyEveryTwoHours", "2026-03-10 01:30:00", "Hourly", 2, "2026-03-10 06:00:00",
                 "2026-03-10 07:30:00"},
        NextCase{"Weekly", "2026-01-05 09:00:00", "Weekly", 1, "2026-03-10 09:00:00", "2026-03-16 09:00:00"},
        NextCase{"MonthlyFromTheLastDayOfJanuary", "2026-01-31 08:00:00", "Monthly", 1, "2026-02-01 00:00:00",
                 "2026-02-28 08:00:00"},
        NextCase{"MonthlyKeepsItsDayAfterAShortMonth", "2026-01-31 08:00:00", "Monthly", 1, "2026-03-01 00:00:00",
                 "2026-03-31 08:00:00"},
        NextCase{"MonthlyAcrossTheYear", "2025-11-15 08:00:00", "Monthly", 2, "2026-01-20 00:00:00",
                 "2026-03-15 08:00:00"},
        // The clocks go forward on 29 March 2026 and back on 25 October 2026.
        NextCase{"DailyKeepsItsHourInSummerTime", "2026-03-28 09:00:00", "Daily", 1, "2026-03-28 10:00:00",
                 "2026-03-29 09:00:00"},
        NextCase{"DailyKeepsItsHourInWinterTime", "2026-10-24 09:00:00", "Daily", 1, "2026-10-24 10:00:00",
                 "2026-10-25 09:00:00"},
        NextCase{"AFutureStartIsTheNextRun", "2026-05-01 10:00:00", "Daily", 0, "2026-03-10 10:00:00",
                 "2026-05-01 10:00:00"},
        NextCase{"FarPastDates", "1990-01-01 00:00:00", "Hourly", 1, "2026-03-10 10:20:00", "2026-03-10 11:00:00"},
        NextCase{"ZeroCountHasNoNextRun", "2026-03-01 10:00:00", "Daily", 0, "2026-03-10 10:00:00", ""},
        NextCase{"NegativeCountHasNoNextRun", "2026-03-01 10:00:00", "Weekly", -2, "2026-03-10 10:00:00", ""},
        NextCase{"CustomHasNoNextRun", "2026-03-01 10:00:00", "Custom", 1, "2026-03-10 10:00:00", ""},
        NextCase{"AHugeCountEndsAtOnce", "2026-03-01 10:00:00", "Monthly", qint64(1) << 40, "2026-03-10 10:00:00",
                 ""}),
    [](const ::testing::TestParamInfo<NextCase>& info) { return std::string(info.param.name); });

TEST(CloneSchedule, TextsReadBackAndNonsenseGivesNothing)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Compared as ISO text, which stops at whole seconds, so the milliseconds of the current time
    // play no part.
    EXPECT_EQ(fromText(toText(now))->toString(Qt::ISODate), now.toString(Qt::ISODate));
    EXPECT_FALSE(fromText(QStringLiteral("tomorrow")).has_value());
    // QString compares null and empty as equal, so either passes.
    EXPECT_EQ(calcNextCloneDateFromTime(QStringLiteral("not a time"), 1, kDaily, now), QString());
}

} // namespace
