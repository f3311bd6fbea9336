#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

// The time rules of the backup schedules, free of any state so that they can
// be checked as tables. Times of day are "HH:mm" texts on the 24-hour clock and
// every comparison is at minute resolution.
namespace schedulewindow {

// "HH:mm" (two digits each); nothing for any other text.
std::optional<QTime> parseClockTime(const QString& text);

// Whether `now` lies inside the window from `start` to `end`: strictly between
// them when start is earlier, the whole day when they are equal, and after
// start or before end when the window runs across midnight. The start and the
// end minute themselves are outside.
bool isInsideWindow(QTime start, QTime end, QTime now);

// The same on texts; nothing when start or end is not an "HH:mm" text.
std::optional<bool> isInsideWindow(const QString& start, const QString& end, QTime now);

// The index of a day in the weekday arrays: Monday 0 ... Sunday 6.
int weekdayIndex(QDate date);

// The text form of a moment in the schedule file ("2026-05-01 13:45:00 +0000",
// in UTC) and its reading back (any "+hhmm" offset; nothing for other text).
QString dateDescription(const QDateTime& moment);
std::optional<QDateTime> parseDateDescription(const QString& text);

} // namespace schedulewindow
