#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// When a scheduled clone task runs next: the one calendar computation of the
// clone programs (the application when a schedule is saved, the scheduler
// after each run). A schedule runs at its start time and then every `count`
// hours, days, weeks or calendar months after it, counted from the start, in
// local time: a daily task keeps its hour across a daylight-saving change and
// a monthly one started on the 31st runs on the last day of shorter months.
namespace cloneschedule {

inline const QString kHourly = QStringLiteral("Hourly");
inline const QString kDaily = QStringLiteral("Daily");
inline const QString kWeekly = QStringLiteral("Weekly");
inline const QString kMonthly = QStringLiteral("Monthly");

// The text form of the task's times, local time: "yyyy-MM-dd HH:mm:ss".
QString toText(const QDateTime& moment);
std::optional<QDateTime> fromText(const QString& text);

// The first run of the schedule later than `now`: the start itself when it is
// later. Nothing when the start is not a time, or when the schedule does not
// repeat (a count of 0 or less, or any other type, such as "Custom") and its
// start has passed.
std::optional<QDateTime> nextRunAfter(const QDateTime& start, const QString& type, qint64 count, const QDateTime& now);

// The same on texts; "" for nothing.
QString calcNextCloneDateFromTime(const QString& start, qint64 count, const QString& type, const QDateTime& now);

} // namespace cloneschedule
