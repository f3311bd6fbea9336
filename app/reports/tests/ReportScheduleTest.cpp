// The report schedule: the next report time and the due test.
#include "app/reports/QVReportSchedule.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Local time; the suite runs in UTC so that no change to daylight-saving time lies in a case.
QDateTime at(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), QVReportSchedule::kDateFormat); }

// `now` is set when each test object is built, which is after SetUpTestSuite, so it is already
// read in UTC. It lies 30 seconds past a full minute to tell "reached" from "equal".
class ReportSchedule : public testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("TZ", "UTC"); }
    const QDateTime now = at("2026-03-10 12:00:30");
};

// An empty `expected` stands for a schedule that has no next time.
struct NextCase {
    const char* name;
    const char* start;
    qint64 interval;
    const char* type;
    const char* expected;
};

// The elapsed time is rounded up to whole steps. From 6 March 12:00:00 to now is four days and 30
// seconds, so the fourth step falls just short and the fifth, 11 March, is the answer.
TEST_F(ReportSchedule, nextReportDateIsTheFirstScheduleTimeNotBeforeNow)
{
    // The two-week steps from 1 February reach 15 February, 1 March and 15 March. The 30-day steps
    // from 1 January reach 31 January, 2 March and 1 April. In the last case the interval itself
    // fits a qint64, but multiplied by the 86400 seconds of a day it does not.
    const NextCase cases[] = {
        {"daily, four days and 30 s ago: five days on", "2026-03-06 12:00:00", 1, "daily", "2026-03-11 12:00:00"},
        {"daily, every third day", "2026-03-01 09:00:00", 3, "daily", "2026-03-13 09:00:00"},
        {"weekly, interval 2: two-week steps", "2026-02-01 09:00:00", 2, "weekly", "2026-03-15 09:00:00"},
        {"monthly: 30-day steps, not calendar months", "2026-01-01 08:00:00", 1, "monthly", "2026-04-01 08:00:00"},
        {"a start in the future comes back unchanged", "2026-03-12 07:00:00", 1, "daily", "2026-03-12 07:00:00"},
        {"a start equal to now comes back unchanged", "2026-03-10 12:00:30", 1, "daily", "2026-03-10 12:00:30"},
        {"a start years ago", "1990-03-10 12:01:00", 1, "daily", "2026-03-10 12:01:00"},
        {"interval 0: no next time", "2026-03-06 12:00:00", 0, "daily", ""},
        {"interval 0 with a future start: no next time", "2026-03-12 07:00:00", 0, "daily", ""},
        {"negative interval", "2026-03-06 12:00:00", -1, "weekly", ""},
        {"unknown type", "2026-03-06 12:00:00", 1, "hourly", ""},
        {"start that is no date", "next Tuesday", 1, "daily", ""},
        {"step beyond a whole number", "2026-03-06 12:00:00", std::numeric_limits<qint64>::max() / 1000, "daily", ""},
    };
    for (const NextCase& c : cases) {
        EXPECT_EQ(QVReportSchedule::nextReportDate(QString::fromLatin1(c.start), c.interval,
                                                   QString::fromLatin1(c.type), now),
                  QString::fromLatin1(c.expected))
            << c.name;
    }
}

TEST_F(ReportSchedule, aSentReportMovesTheNextTimeStrictlyPastNow)
{
    // A pass exactly at the report time must not find the same time due again.
    const QDateTime onTheMinute = at("2026-03-10 12:00:00");
    // Here nextReportDate would answer 12:00:00 on the 10th, the very time just sent. The strict
    // form goes one step further.
    EXPECT_EQ(QVReportSchedule::reportDateAfter("2026-03-09 12:00:00", 1, "daily", onTheMinute),
              "2026-03-11 12:00:00");
    // Thirty seconds later the time on the 10th has already passed, so both forms agree on the
    // 11th.
    EXPECT_EQ(QVReportSchedule::reportDateAfter("2026-03-09 12:00:00", 1, "daily", now), "2026-03-11 12:00:00");
    // A start in the future is already later than now and stays as it is, with no step added.
    EXPECT_EQ(QVReportSchedule::reportDateAfter("2026-03-12 07:00:00", 1, "daily", now), "2026-03-12 07:00:00");
    EXPECT_EQ(QVReportSchedule::reportDateAfter("2026-03-09 12:00:00", 0, "daily", now), "");
}

struct DueCase {
    const char* name;
    const char* next;
    qint64 interval;
    const char* type;
    bool due;
};

// The next time alone decides how late a report may be: there is no limit, and weeks count like
// minutes. Interval and type matter only in that without a positive step nothing is due.
TEST_F(ReportSchedule, aReportIsDueOnceNowHasReachedTheNextTime)
{
    const DueCase cases[] = {
        {"in the due minute", "2026-03-10 12:00:00", 1, "daily", true},
        {"a missed minute an hour ago is caught up", "2026-03-10 11:00:00", 1, "daily", true},
        {"missed for weeks", "2026-02-01 12:00:00", 1, "weekly", true},
        {"a minute ahead", "2026-03-10 12:01:00", 1, "daily", false},
        {"empty next time", "", 1, "daily", false},
        {"next time that is no date", "soon", 1, "daily", false},
        {"interval 0 is never due", "2026-03-10 12:00:00", 0, "daily", false},
        {"unknown type is never due", "2026-03-10 12:00:00", 1, "yearly", false},
    };
    for (const DueCase& c : cases) {
        EXPECT_EQ(QVReportSchedule::isDue(QString::fromLatin1(c.next), c.interval, QString::fromLatin1(c.type), now),
                  c.due)
            << c.name;
    }
}

} // namespace
