#pragma once

#include <QString>

// The report settings dictionary of the main settings domain: written whole by
// the preferences, read (and its next time moved on) by the report timer.
namespace notificationkeys {
inline const QString kSettingsKey = QStringLiteral("NotificationSettings");
inline const QString kSchedulerState = QStringLiteral("schedulerState");
inline const QString kEmails = QStringLiteral("emails");
inline const QString kOptions = QStringLiteral("notificationOptions");
inline const QString kSchedulerType = QStringLiteral("schedulerType");
inline const QString kStartTime = QStringLiteral("schedulerStartTime");
inline const QString kNextTime = QStringLiteral("schedulerNextTime");
inline const QString kInterval = QStringLiteral("schedulerInterval");
// The entries of the options array: a plain string, and two one-key dictionaries.
inline const QString kCompletedOption = QStringLiteral("completed");
inline const QString kNoBackupOption = QStringLiteral("nobackup");
inline const QString kReachedOption = QStringLiteral("reached");
// The values of kSchedulerType.
inline const QString kDaily = QStringLiteral("daily");
inline const QString kWeekly = QStringLiteral("weekly");
inline const QString kMonthly = QStringLiteral("monthly");
} // namespace notificationkeys
