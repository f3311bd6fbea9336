#pragma once

#include "app/preferences/QRScheduleConfig.h"

#include <QDateTime>
#include <QString>

#include <functional>

class CloudBackupControl;
class LocalBackupService;

// The backup scheduler: at each minute tick it decides, from the schedule the
// preferences wrote, whether cloud backup may run now (and pauses or resumes
// the backup service), whether a local backup is due (and asks the local-backup
// service to start one), and evaluates the clone schedule, whose actions are
// the clone scheduler's and only logged here.
//
// A cloud schedule turned off while the scheduler held the backup paused lifts
// that pause (nothing else would). The cloud decision is sent only when it changes what the scheduler last made
// the service do. After a start of this program, or after the backup service
// itself started again (forgetCloudState()), nothing is known, so the next
// decision is sent whichever it is: a stop outside the window reaches a backup
// that runs. "cloudStartedByScheduler" and "cloudStoppedByScheduler" are posted
// only after the service took the call; a call that failed is tried again at
// the next tick.
//
// The schedule file is changed only through QRScheduleConfig::update(), and
// only the key of the backup that started, so the preferences' own changes are
// never overwritten.
//
// Lives on one thread (the main one); every clock reading comes from `now`.
class BackupHandler {
public:
    enum class CloudState { Unknown, Started, Stopped };

    struct Dependencies {
        std::function<QDateTime()> now;
        CloudBackupControl* cloud = nullptr;
        LocalBackupService* local = nullptr;
        // Posts a notification to every program of the user (object kSchedulerObject).
        std::function<void(const QString& name)> post;
        QString schedulePath;
    };

    static inline const QString kLocalServiceName = QStringLiteral("com.veltranic.qssbackupd-local");
    static constexpr double kDailyLocalHours = 24.0;
    // Hours counted since a last backup that never was.
    static constexpr double kNeverHours = 999.0;

    explicit BackupHandler(Dependencies dependencies);

    // Reads the schedule file again (its initial values when there is none).
    void getSettings();
    // The minute tick.
    void scheduleTimer();
    // The backup service started afresh and holds no pause of ours.
    void forgetCloudState();

    CloudState cloudState() const { return m_cloudState; }
    const QRScheduleConfig& settings() const { return m_config; }

private:
    // The window rules of the cloud, local and clone schedules.
    void startOrStopWeeklyCloudBackups();
    void startOrStopDailyCloudBackups();
    void startOrStopDailyLocalBackups();
    void startOrStopHourlyLocalBackups();
    void startOrStopDailyCloneBackups();
    void startOrStopHourlyCloneBackups();

    void startCloudBackup();
    void stopCloudBackup();
    void releaseCloudBackup();
    bool startLocalBackup();

    // Hours since the key's last-backup moment; kNeverHours when there is none.
    double hoursSince(const QString& lastBackupKey) const;
    // Inside/outside the window of two keys' times; nothing when a time is not "HH:mm".
    std::optional<bool> insideWindow(const QString& startKey, const QString& endKey) const;
    // Whether the text of `key` sorts strictly before/after the current "HH:mm".
    bool skipWindowHolds(const QString& activeKey, const QString& startKey, const QString& endKey) const;
    bool stopTimePassed(const QString& stopKey) const;
    void recordLastBackup(const QString& key);

    QTime currentTime() const;
    QString currentTimeText() const;

    Dependencies m_deps;
    QRScheduleConfig m_config;
    CloudState m_cloudState = CloudState::Unknown;
    bool m_localBackupStopped = false;
    bool m_cloneBackupStopped = false;
};
