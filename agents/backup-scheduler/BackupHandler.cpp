/*
 * Turns the loaded schedule and the current time into start and stop decisions, one pass per tick.
 * scheduleTimer() picks a rule from the on/off and frequency settings; the rule checks its window
 * or the hours since the last backup and then calls a start or stop method. The cloud path
 * remembers the last accepted call in m_cloudState, while the local path relies on the recorded
 * last-backup moment to hold back the next start. Accepted cloud and local starts go through
 * recordLastBackup(), which sets the moment both in memory and in the schedule file.
 */
#include "agents/backup-scheduler/BackupHandler.h"

#include "agents/backup-scheduler/CloudBackupControl.h"
#include "agents/backup-scheduler/LocalBackupService.h"
#include "agents/backup-scheduler/ScheduleWindow.h"

#include "interfaces/Notifications.h"
#include "platform/log/Log.h"

#include <utility>

using namespace schedulekeys;

namespace {

constexpr double kSecondsPerHour = 3600.0;

const char* stateName(BackupHandler::CloudState state)
{
    switch (state) {
    case BackupHandler::CloudState::Unknown:
        return "unknown";
    case BackupHandler::CloudState::Started:
        return "started";
    case BackupHandler::CloudState::Stopped:
        return "stopped";
    }
    // Reached only for a value outside the enumerators, since each case above returns.
    return "unknown";
}

} // namespace

BackupHandler::BackupHandler(Dependencies dependencies) : m_deps(std::move(dependencies))
{
    // The settings are loaded during construction so that the first tick can already decide;
    // m_deps must be filled by then, because the path comes from it.
    getSettings();
    QV_LOG("Daily Schedule - Main timer started");
}

void BackupHandler::getSettings()
{
    QV_LOG("Get scheduler settings");
    // Replaces the whole configuration in memory. m_cloudState is left alone, because new settings
    // do not change what the service was last made to do.
    m_config = QRScheduleConfig::load(m_deps.schedulePath);
    // New settings may bring a new stop time, so the once-only stop messages are armed again.
    m_localBackupStopped = false;
    m_cloneBackupStopped = false;
}

void BackupHandler::forgetCloudState()
{
    if (m_cloudState == CloudState::Unknown)
        return;
    QV_LOG("The backup service started again: its scheduler state is unknown (was %s)", stateName(m_cloudState));
    m_cloudState = CloudState::Unknown;
}

void BackupHandler::scheduleTimer()
{
    const bool cloud = m_config.boolValue(kCloudBackupsOn);
    const bool local = m_config.boolValue(kLocalBackupsOn);
    const bool clone = m_config.boolValue(kCloneBackupsOn);
    // Only a pause that the scheduler made itself is lifted. A release that succeeds leaves the
    // state Unknown, so later ticks with the schedule off send nothing; one that fails leaves it
    // Stopped and is tried again.
    if (!cloud && m_cloudState == CloudState::Stopped)
        releaseCloudBackup();
    if (local) {
        if (m_config.stringValue(kLocalFrequency) == kHourly)
            startOrStopHourlyLocalBackups();
        else
            startOrStopDailyLocalBackups();
    }
    if (cloud) {
        // True selects the windows per weekday, false the single window that applies to every day.
        if (m_config.boolValue(kCloudScheduleIsDaily))
            startOrStopDailyCloudBackups();
        else
            startOrStopWeeklyCloudBackups();
    }
    if (clone) {
        if (m_config.stringValue(kCloneFrequency) == kHourly)
            startOrStopHourlyCloneBackups();
        else
            startOrStopDailyCloneBackups();
    }
}

// One cloud window, every day.
void BackupHandler::startOrStopWeeklyCloudBackups()
{
    const std::optional<bool> inside = insideWindow(kCloudDailyStartTime, kCloudDailyEndTime);
    if (!inside) {
        QV_WARNING("The cloud schedule's times are not HH:mm; nothing decided");
        return;
    }
    *inside ? startCloudBackup() : stopCloudBackup();
}

// A cloud window per weekday; a day that is not enabled changes nothing.
void BackupHandler::startOrStopDailyCloudBackups()
{
    const int day = schedulewindow::weekdayIndex(m_deps.now().date());
    const QVariantList enabled = m_config.arrayValue(kCloudBackupsWeekday);
    // An empty list enables every day. In a list that is too short, value(day) is an invalid
    // QVariant, which reads as false, so the missing days count as off.
    if (!enabled.isEmpty() && !enabled.value(day).toBool())
        return;
    // A missing entry becomes an empty text, which is no clock time, so the tick then ends in the
    // warning below.
    const QString start = m_config.arrayValue(kCloudBackupsWeekdayStartTimes).value(day).toString();
    const QString end = m_config.arrayValue(kCloudBackupsWeekdayEndTimes).value(day).toString();
    const std::optional<bool> inside = schedulewindow::isInsideWindow(start, end, currentTime());
    if (!inside) {
        QV_WARNING("The cloud schedule's times for weekday %d are not HH:mm; nothing decided", day);
        return;
    }
    *inside ? startCloudBackup() : stopCloudBackup();
}

void BackupHandler::startOrStopDailyLocalBackups()
{
    const std::optional<bool> inside = insideWindow(kLocalDailyStartTime, kLocalDailyEndTime);
    if (!inside)
        return;
    if (*inside) {
        // The comparison is strict: exactly 24.0 hours still waits. Without a recorded backup
        // hoursSince() gives 999, which is due at once.
        if (hoursSince(kLocalLastBackup) > kDailyLocalHours)
            startLocalBackup();
        return;
    }
    // Outside the window can also mean before its start. With 01:00 to 18:00, a tick at 00:30 logs
    // nothing and one at 18:01 logs the stop, once until a backup starts or the settings are
    // loaded again.
    if (stopTimePassed(kLocalDailyEndTime) && !m_localBackupStopped) {
        m_localBackupStopped = true;
        QV_LOG("Local backup stopped at stop time");
    }
}

void BackupHandler::startOrStopHourlyLocalBackups()
{
    if (skipWindowHolds(kLocalSkipTimesActive, kLocalSkipStartTime, kLocalSkipEndTime))
        return;
    // With an interval of 2, a backup 1.5 hours old waits and one 2.5 hours old starts a new one.
    if (hoursSince(kLocalLastBackup) > double(m_config.integerValue(kLocalInterval)))
        startLocalBackup();
    else
        QV_LOG("Less than 1 hour since last Local backup");
}

// Clones are the clone scheduler's: here the schedule is only followed in the log.
void BackupHandler::startOrStopDailyCloneBackups()
{
    const std::optional<bool> inside = insideWindow(kCloneDailyStartTime, kCloneDailyEndTime);
    if (!inside || *inside)
        return;
    // Only getSettings() clears this flag, so the stop is logged once per loading of the settings.
    if (stopTimePassed(kCloneDailyEndTime) && !m_cloneBackupStopped) {
        m_cloneBackupStopped = true;
        QV_LOG("stopClone");
        QV_LOG("Clone backup stopped at stop time");
    }
}

void BackupHandler::startOrStopHourlyCloneBackups()
{
    if (skipWindowHolds(kCloneSkipTimesActive, kCloneSkipStartTime, kCloneSkipEndTime)) {
        QV_LOG("stopClone");
        return;
    }
    const qlonglong interval = m_config.integerValue(kCloneInterval);
    if (hoursSince(kCloneLastBackup) <= double(interval))
        QV_LOG("Less than %lld hours since last Clone backup", interval);
}

void BackupHandler::startCloudBackup()
{
    if (m_cloudState == CloudState::Started)
        return;
    if (!m_deps.cloud->resumeByScheduler())
        return;
    QV_LOG("Cloud backup started by scheduler");
    // Set before the moment is written: a failed write only logs a warning and does not make the
    // next tick resume again.
    m_cloudState = CloudState::Started;
    recordLastBackup(kCloudLastBackup);
    m_deps.post(sharednotifications::kCloudStartedByScheduler);
}

// The cloud schedule was turned off while it held the backup: its pause goes.
void BackupHandler::releaseCloudBackup()
{
    if (!m_deps.cloud->resumeByScheduler())
        return;
    QV_LOG("Cloud schedule turned off: the scheduler's pause is lifted");
    // Unknown rather than Started: when the schedule is turned on again, its first decision must
    // be sent whichever it is.
    m_cloudState = CloudState::Unknown;
}

void BackupHandler::stopCloudBackup()
{
    if (m_cloudState == CloudState::Stopped)
        return;
    if (!m_deps.cloud->pauseByScheduler())
        return;
    QV_LOG("Cloud backup stopped by scheduler");
    m_cloudState = CloudState::Stopped;
    m_deps.post(sharednotifications::kCloudStoppedByScheduler);
}

bool BackupHandler::startLocalBackup()
{
    LocalBackupService& service = *m_deps.local;
    const std::optional<bool> executing = service.isExecuting();
    if (!executing) {
        QV_LOG("Unable to fetch shared backup object. Make sure %s is up and running", qPrintable(kLocalServiceName));
        return false;
    }
    // An unanswered cache question counts as not ready. Nothing is recorded on this path, so the
    // backup stays due and the next tick asks again.
    if (*executing || !service.isCacheReady().value_or(false))
        return false;
    if (!service.startBackup()) {
        QV_LOG("Unable to fetch shared backup object. Make sure %s is up and running", qPrintable(kLocalServiceName));
        return false;
    }
    QV_LOG("Local backup started by scheduler");
    m_localBackupStopped = false;
    // This moment holds back the following ticks; without it hoursSince() would go on reporting
    // the backup as due.
    recordLastBackup(kLocalLastBackup);
    return true;
}

double BackupHandler::hoursSince(const QString& lastBackupKey) const
{
    const std::optional<QDateTime> last = schedulewindow::parseDateDescription(m_config.stringValue(lastBackupKey));
    if (!last)
        return kNeverHours;
    // Dividing as doubles keeps part hours: 5400 seconds give 1.5.
    return double(last->secsTo(m_deps.now())) / kSecondsPerHour;
}

std::optional<bool> BackupHandler::insideWindow(const QString& startKey, const QString& endKey) const
{
    return schedulewindow::isInsideWindow(m_config.stringValue(startKey), m_config.stringValue(endKey), currentTime());
}

// "HH:mm" texts compared as text, both strictly; a window across midnight never holds.
bool BackupHandler::skipWindowHolds(const QString& activeKey, const QString& startKey, const QString& endKey) const
{
    const QString now = currentTimeText();
    // Zero-padded texts sort like times: "22:00" < "22:30" < "23:00" holds. For "23:00" to "01:00"
    // at "23:30" the second test fails, since "01:00" sorts first.
    return m_config.boolValue(activeKey) && m_config.stringValue(startKey) < now && m_config.stringValue(endKey) > now;
}

// Strict as well: a stop time of 18:00 has not passed at 18:00 but has at 18:01.
bool BackupHandler::stopTimePassed(const QString& stopKey) const { return m_config.stringValue(stopKey) < currentTimeText(); }

void BackupHandler::recordLastBackup(const QString& key)
{
    const QString moment = schedulewindow::dateDescription(m_deps.now());
    // The copy in memory takes the moment even if the file cannot be written, so the next tick
    // does not find the same backup due again.
    m_config.setValue(key, moment);
    const bool saved = QRScheduleConfig::update(
        [&key, &moment](QRScheduleConfig& config) { config.setValue(key, moment); }, m_deps.schedulePath);
    if (saved)
        QV_LOG("Scheduler settings saved");
    else
        QV_WARNING("The schedule file could not be written: %s", qPrintable(m_deps.schedulePath));
}

QTime BackupHandler::currentTime() const { return m_deps.now().time(); }

QString BackupHandler::currentTimeText() const { return currentTime().toString(QStringLiteral("HH:mm")); }
