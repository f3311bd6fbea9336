#include "app/reports/QVReportSchedule.h"

#include "app/reports/NotificationSettingsKeys.h"

#include <limits>

namespace {

constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kSecondsPerWeek = 7 * kSecondsPerDay;
// A "month" of the schedule is a fixed 30 days, not a calendar month.
constexpr qint64 kSecondsPerMonth = 30 * kSecondsPerDay;
constexpr qint64 kMillisecondsPerSecond = 1000;

std::optional<qint64> unitSeconds(const QString& type)
{
    if (type == notificationkeys::kDaily)
        return kSecondsPerDay;
    if (type == notificationkeys::kWeekly)
        return kSecondsPerWeek;
    if (type == notificationkeys::kMonthly)
        return kSecondsPerMonth;
    return std::nullopt;
}

} // namespace

std::optional<qint64> QVReportSchedule::stepSeconds(qint64 interval, const QString& type)
{
    const std::optional<qint64> unit = unitSeconds(type);
    if (!unit || interval <= 0)
        return std::nullopt;
    // Kept in milliseconds later on, so the bound includes that factor.
    if (interval > std::numeric_limits<qint64>::max() / (*unit * kMillisecondsPerSecond))
        return std::nullopt;
    return interval * *unit;
}

QDateTime QVReportSchedule::readDate(const QString& text)
{
    // Read as local time, as the preferences wrote it.
    return QDateTime::fromString(text, kDateFormat);
}

QString QVReportSchedule::nextReportDate(const QString& date, qint64 interval, const QString& type,
                                         const QDateTime& now)
{
    return scheduleTime(date, interval, type, now, false);
}

QString QVReportSchedule::reportDateAfter(const QString& date, qint64 interval, const QString& type,
                                          const QDateTime& now)
{
    return scheduleTime(date, interval, type, now, true);
}

bool QVReportSchedule::isDue(const QString& nextTime, qint64 interval, const QString& type, const QDateTime& now)
{
    const QDateTime next = readDate(nextTime);
    return next.isValid() && stepSeconds(interval, type) && now >= next;
}

QString QVReportSchedule::scheduleTime(const QString& date, qint64 interval, const QString& type,
                                       const QDateTime& now, bool strictlyLater)
{
    const QDateTime start = readDate(date);
    const std::optional<qint64> step = stepSeconds(interval, type);
    if (!start.isValid() || !step)
        return {};
    const qint64 startMs = start.toMSecsSinceEpoch();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    if (startMs > nowMs || (startMs == nowMs && !strictlyLater))
        return start.toString(kDateFormat);
    // Whole steps from the start: the first result not earlier than now, or
    // (strictly) later than now. Computed, not stepped, so a start far in the
    // past costs nothing.
    const qint64 stepMs = *step * kMillisecondsPerSecond;
    const qint64 elapsed = nowMs - startMs;
    const qint64 wholeSteps = elapsed / stepMs;
    const qint64 steps = (strictlyLater || elapsed % stepMs != 0) ? wholeSteps + 1 : wholeSteps;
    if (steps > (std::numeric_limits<qint64>::max() - startMs) / stepMs)
        return {};
    const QDateTime next = QDateTime::fromMSecsSinceEpoch(startMs + steps * stepMs, Qt::LocalTime);
    return next.isValid() ? next.toString(kDateFormat) : QString();
}
