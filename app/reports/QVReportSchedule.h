#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The report schedule kept in the report settings: a start time, a number of
// period units between reports and the unit ("daily", "weekly", "monthly",
// the last one a fixed 30 days). Times are local, "yyyy-MM-dd HH:mm:ss".
//
// A schedule without a positive step (interval 0 or less, an unknown unit, an
// interval whose step overflows) or with a start time that does not read as a
// date has no next time: it is never due, rather than looping forever.
class QVReportSchedule {
public:
    static inline const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The minute form the report texts show (seconds always "00").
    static inline const QString kMinuteFormat = QStringLiteral("yyyy-MM-dd HH:mm:00");

    QVReportSchedule() = delete;

    // The step in seconds for `interval` units of `type`; none when it is not positive or overflows.
    static std::optional<qint64> stepSeconds(qint64 interval, const QString& type);

    // The first time on the schedule that is not earlier than `now`; the start
    // itself when it lies in the future. Empty text when the schedule has no
    // next time.
    static QString nextReportDate(const QString& date, qint64 interval, const QString& type, const QDateTime& now);

    // The first time on the schedule that is later than `now`: where a report
    // pass that just sent moves the next time, so that the same time is never
    // due twice. Empty text when the schedule has no next time.
    static QString reportDateAfter(const QString& date, qint64 interval, const QString& type, const QDateTime& now);

    // A report is due once `now` has reached the next time: a pass that comes
    // late (a sleeping machine, a late timer) still sends. Never due for an
    // empty or unreadable next time or a schedule without a positive step.
    static bool isDue(const QString& nextTime, qint64 interval, const QString& type, const QDateTime& now);

    // A time text read in the local time zone; invalid when it is none.
    static QDateTime readDate(const QString& text);

private:
    static QString scheduleTime(const QString& date, qint64 interval, const QString& type, const QDateTime& now,
                                bool strictlyLater);
};
