#pragma once

#include <QString>

// Notifications that more than one program posts or observes, sent to every
// process of the user (platform::DistributedNotificationCenter). A service's
// own notifications are in its contract (BackupContract.h, SyncContract.h,
// QRestoreServiceName.h).

// The account's space limit changed; object kQVSpaceLimitNotificationObject,
// user info {kQVSpaceLimitKey: bool}.
inline const QString kQVSpaceLimitStatusChangedNotification = QStringLiteral("spaceLimitStatusChanged");
inline const QString kQVSpaceLimitNotificationObject = QStringLiteral("qss");
inline const QString kQVSpaceLimitKey = QStringLiteral("spaceLimit");

namespace sharednotifications {

// A service found the credentials refused: the main application signs the user in again.
inline const QString kReAuthentication = QStringLiteral("kQuarnReAuthentication");
// The services drop their cached remote snapshots and fetch them again.
inline const QString kRebuildCache = QStringLiteral("QuarnRebuildCache");
// The restore application has quit: the backup goes on.
inline const QString kBackupResume = QStringLiteral("QuarnBackupResume");
// The clone tool stopped a clone.
inline const QString kCloneStopped = QStringLiteral("QRCloneStoppedNotification");
// The clone agent's "new task" menu item: the clone application opens a new task.
// Object kCloneAgentObject, no user info.
inline const QString kCloneCreateNewTask = QStringLiteral("QRCreateNewTaskNotification");
inline const QString kCloneAgentObject = QStringLiteral("com.veltranic.QuarnCloneAgent");
// The clone application changed its tasks: the clone agent reads its menu's list again.
inline const QString kCloneTasksChanged = QStringLiteral("QRAddTaskNotification");
// The preferences rewrote the schedule file: the backup scheduler reads it again.
inline const QString kSchedulerSettingsChanged = QStringLiteral("quarnvaskscheduler.settingschanged");
// The backup scheduler opened or closed a backup window, after it resumed
// (resumeByScheduler) or paused (pauseByScheduler) the backup service; a Save
// in the preferences turned the cloud schedule off. Object kSchedulerObject,
// no user info.
inline const QString kCloudStartedByScheduler = QStringLiteral("cloudStartedByScheduler");
inline const QString kCloudStoppedByScheduler = QStringLiteral("cloudStoppedByScheduler");
inline const QString kCloudSchedulerOff = QStringLiteral("cloudSchedulerOff");
inline const QString kSchedulerObject = QStringLiteral("com.veltranic.VaskScheduler");

} // namespace sharednotifications
