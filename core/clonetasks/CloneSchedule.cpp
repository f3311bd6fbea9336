#include "core/clonetasks/CloneSchedule.h"

#include <limits>

namespace cloneschedule {

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr qint64 kHourSeconds = 3600;
constexpr qint64 kDaySeconds = 24 * kHourSeconds;
constexpr qint64 kDaysPerWeek = 7;
// The longest each unit can be in local time (a day across a clock change, a
// 31-day month), so that a jump ahead by whole steps never passes `now`.
constexpr qint64 kLongestDay = kDaySeconds + kHourSeconds;
constexpr qint64 kLongestWeek = kDaysPerWeek * kDaySeconds + kHourSeconds;
constexpr qint64 kLongestMonth = 31 * kDaySeconds + kHourSeconds;
// Beyond this many units from the start the date leaves what a calendar date
// holds anyway (2^31 months); the limit also keeps step x count from overflowing.
constexpr qint64 kUnitLimit = std::numeric_limits<int>::max();

struct Unit {
    qint64 longestSeconds = 0;
    QDateTime (*advance)(const QDateTime& start, qint64 units) = nullptr;
};

std::optional<Unit> unitOf(const QString& type)
{
    if (type == kHourly)
        return Unit{kHourSeconds, [](const QDateTime& s, qint64 n) { return s.addSecs(n * kHourSeconds); }};
    if (type == kDaily)
        return Unit{kLongestDay, [](const QDateTime& s, qint64 n) { return s.addDays(n); }};
    if (type == kWeekly)
        return Unit{kLongestWeek, [](const QDateTime& s, qint64 n) { return s.addDays(n * kDaysPerWeek); }};
    if (type == kMonthly)
        return Unit{kLongestMonth, [](const QDateTime& s, qint64 n) { return s.addMonths(int(n)); }};
    return std::nullopt;
}

} // namespace

QString toText(const QDateTime& moment) { return moment.toLocalTime().toString(kFormat); }

std::optional<QDateTime> fromText(const QString& text)
{
    const QDateTime moment = QDateTime::fromString(text, kFormat);
    return moment.isValid() ? std::optional<QDateTime>(moment) : std::nullopt;
}

std::optional<QDateTime> nextRunAfter(const QDateTime& start, const QString& type, qint64 count, const QDateTime& now)
{
    if (!start.isValid())
        return std::nullopt;
    if (start > now)
        return start;
    const std::optional<Unit> unit = unitOf(type);
    if (!unit || count <= 0 || count > kUnitLimit)
        return std::nullopt;
    // Whole steps that surely end before now, then one step at a time.
    qint64 step = start.secsTo(now) / (unit->longestSeconds * count);
    for (;; ++step) {
        if (step > kUnitLimit / count)
            return std::nullopt;
        const QDateTime run = unit->advance(start, step * count);
        if (!run.isValid())
            return std::nullopt;
        if (run > now)
            return run;
    }
}

QString calcNextCloneDateFromTime(const QString& start, qint64 count, const QString& type, const QDateTime& now)
{
    const std::optional<QDateTime> begin = fromText(start);
    if (!begin)
        return QString();
    const std::optional<QDateTime> next = nextRunAfter(*begin, type, count, now);
    return next ? toText(*next) : QString();
}

} // namespace cloneschedule
