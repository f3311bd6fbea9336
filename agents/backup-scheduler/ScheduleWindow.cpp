/*
 * Holds the clock and date arithmetic behind the schedule decisions. Texts are parsed strictly
 * first, and the window test then works on times cut to the minute.
 */
#include "agents/backup-scheduler/ScheduleWindow.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace schedulewindow {

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;

// Dropping the seconds makes 22:00:59 count as 22:00, still outside a window that starts then.
QTime toMinute(QTime time) { return QTime(time.hour(), time.minute()); }

} // namespace

std::optional<QTime> parseClockTime(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return QTime(match.captured(1).toInt(), match.captured(2).toInt());
}

bool isInsideWindow(QTime start, QTime end, QTime now)
{
    const QTime s = toMinute(start);
    const QTime e = toMinute(end);
    const QTime n = toMinute(now);
    if (s < e)
        return s < n && n < e;
    if (s == e)
        return true;
    // For 22:00 to 06:00, 23:30 passes the first test and 05:59 the second, while 12:00 fails
    // both.
    return n > s || n < e;
}

std::optional<bool> isInsideWindow(const QString& start, const QString& end, QTime now)
{
    const std::optional<QTime> s = parseClockTime(start);
    const std::optional<QTime> e = parseClockTime(end);
    if (!s || !e)
        return std::nullopt;
    return isInsideWindow(*s, *e, now);
}

// Qt numbers Monday 1 to Sunday 7.
int weekdayIndex(QDate date) { return date.dayOfWeek() - 1; }

QString dateDescription(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

std::optional<QDateTime> parseDateDescription(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int sign = match.captured(2) == QStringLiteral("-") ? -1 : 1;
    // "+0530" gives 5 * 3600 + 30 * 60 = 19800 seconds.
    const int offset = sign * (match.captured(3).toInt() * kSecondsPerHour + match.captured(4).toInt() * kSecondsPerMinute);
    QDateTime moment = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The pattern checks only digits, so a month 13 is turned away here.
    if (!moment.isValid())
        return std::nullopt;
    // Keeps the date and clock fields and changes only the zone they are read in; a conversion
    // would shift the hours.
    moment.setTimeZone(QTimeZone(offset));
    return moment;
}

} // namespace schedulewindow
