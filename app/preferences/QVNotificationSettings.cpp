/*
 * Converts the report settings between their members and the dictionary they are stored in. load
 * overlays stored keys on the current members, and toDictionary writes a complete entry, including
 * the next report date worked out from the start. Notices are stored as a list in which an entry's
 * presence means that the notice is on. toDictionary does not validate, so a caller should ask
 * problem first and store only when it returns an empty string.
 */
#include "QVNotificationSettings.h"

#include "app/reports/NotificationSettingsKeys.h"
#include "app/reports/QVReportSchedule.h"
#include "platform/log/Log.h"

#include <QMetaType>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

using namespace notificationkeys;

namespace {

// The one table that links kinds to their stored names, used by load and by kindName, so both
// directions agree.
const std::array<std::pair<QVNotificationSettings::Kind, QString>, 3> kKinds = {{
    {QVNotificationSettings::Kind::Daily, kDaily},
    {QVNotificationSettings::Kind::Weekly, kWeekly},
    {QVNotificationSettings::Kind::Monthly, kMonthly},
}};

// A string stored under `key` of a one-key dictionary entry, when there is one.
std::optional<QString> entryText(const QVariant& entry, const QString& key)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant value = entry.toMap().value(key);
    // A missing key gives an invalid QVariant and so ends here as well, as does a number that was
    // not stored as text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// toInt fails on empty text, on fractions such as "7.5" and on values too large for an int, so all
// of these are refused along with numbers outside the range.
bool isWholeNumberWithin(const QString& text, int minimum, int maximum)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return ok && number >= minimum && number <= maximum;
}

// Drops seconds and milliseconds: 14:35:42 becomes 14:35:00. The date is kept.
QDateTime toMinute(const QDateTime& time)
{
    QDateTime minute = time;
    minute.setTime(QTime(time.time().hour(), time.time().minute()));
    return minute;
}

} // namespace

// A key that is absent leaves its member unchanged, so a freshly made object keeps its defaults
// for it. An unknown schedule type likewise leaves `kind` as it was.
void QVNotificationSettings::load(const QVariantMap& stored, const QDateTime& now)
{
    if (stored.contains(kEmails))
        emails = stored.value(kEmails).toStringList();
    if (stored.contains(kSchedulerState))
        reportsOn = stored.value(kSchedulerState).toBool();
    if (stored.contains(kOptions))
        loadOptions(stored.value(kOptions));
    const QString type = stored.value(kSchedulerType).toString();
    for (const auto& [candidate, name] : kKinds) {
        if (type == name)
            kind = candidate;
    }
    if (stored.contains(kStartTime)) {
        const QDateTime start = QVReportSchedule::readDate(stored.value(kStartTime).toString());
        // A start that is stored but unreadable becomes `now`; one that is not stored at all
        // leaves startTime alone.
        startTime = start.isValid() ? start : now;
    }
}

// Turns notices on for the entries found and turns none off, so a flag that was already set stays
// set when its entry is missing.
void QVNotificationSettings::loadOptions(const QVariant& options)
{
    for (const QVariant& option : options.toList()) {
        // The completed notice is plain text, while the other two are dictionaries with the number
        // under the option's name. The match is by containment, so text around the option's name
        // does not matter.
        if (option.typeId() == QMetaType::QString && option.toString().contains(kCompletedOption)) {
            QV_LOG("Notification Option 1 %s", qPrintable(option.toString()));
            completedNotice = true;
        } else if (const auto days = entryText(option, kNoBackupOption)) {
            QV_LOG("Notification Option 2 %s", qPrintable(*days));
            noBackupNotice = true;
            noBackupDays = *days;
        } else if (const auto percent = entryText(option, kReachedOption)) {
            QV_LOG("Notification Option 3 %s", qPrintable(*percent));
            storageNotice = true;
            storagePercent = *percent;
        }
    }
}

// Returns the first problem as a sentence for the user, or an empty string. Only notices that are
// on are checked, so leftover text beside an unticked option does not block a save.
QString QVNotificationSettings::problem() const
{
    if (noBackupNotice && !isWholeNumberWithin(noBackupDays, kMinimumDays, std::numeric_limits<int>::max()))
        return QStringLiteral("The number of days without a backup must be a whole number of at least %1.")
            .arg(kMinimumDays);
    if (storageNotice && !isWholeNumberWithin(storagePercent, kMinimumPercent, kMaximumPercent))
        return QStringLiteral("The storage percentage must be a whole number from %1 to %2.")
            .arg(kMinimumPercent)
            .arg(kMaximumPercent);
    return {};
}

QVariantList QVNotificationSettings::optionsList() const
{
    QVariantList options;
    if (completedNotice)
        options.append(kCompletedOption);
    // Trimmed because the check in problem also ignores surrounding spaces: " 7 " passes there and
    // is stored as "7".
    if (noBackupNotice)
        options.append(QVariantMap{{kNoBackupOption, noBackupDays.trimmed()}});
    if (storageNotice)
        options.append(QVariantMap{{kReachedOption, storagePercent.trimmed()}});
    return options;
}

QVariantMap QVNotificationSettings::toDictionary(const QDateTime& now) const
{
    const QString type = kindName(kind);
    // An interval of 0 or less counts as 1, so the schedule steps by at least one period.
    const qint64 periods = std::max(interval, 1);
    // The next date is worked out from this same text, so the stored start and next report rest on
    // one value, cut to the minute.
    const QString start = toMinute(startTime.isValid() ? startTime : now).toString(QVReportSchedule::kMinuteFormat);
    QString next = QVReportSchedule::nextReportDate(start, periods, type, now);
    if (next.isEmpty())
        next = start; // a schedule that cannot step still names its first report
    return {
        {kEmails, emails},
        {kSchedulerState, reportsOn},
        {kOptions, optionsList()},
        {kSchedulerType, type},
        {kStartTime, start},
        {kNextTime, next},
        {kInterval, QString::number(periods)},
    };
}

// A kind that is not in the table is named as daily, so the dictionary always gets a type that
// load recognises.
QString QVNotificationSettings::kindName(Kind kind)
{
    for (const auto& [candidate, name] : kKinds) {
        if (candidate == kind)
            return name;
    }
    return kDaily;
}
