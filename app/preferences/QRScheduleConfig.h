#pragma once

#include "platform/error/Error.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The names of the schedule file's keys: the one list every reader and writer
// of the file uses (the preferences' scheduler pane, the cloud and clone status
// panels and the backup scheduler agent).
namespace schedulekeys {
inline const QString kSchedulerActive = QStringLiteral("schedulerActive");
inline const QString kCloudBackupsOn = QStringLiteral("cloudBackupsOn");
inline const QString kCloudBackupsWeekday = QStringLiteral("cloudBackupsWeekday");
inline const QString kCloudBackupsWeekdayStartTimes = QStringLiteral("cloudBackupsWeekdayStartTimes");
inline const QString kCloudBackupsWeekdayEndTimes = QStringLiteral("cloudBackupsWeekdayEndTimes");
inline const QString kCloudScheduleIsDaily = QStringLiteral("cloudScheduleIsDaily");
inline const QString kCloudInterval = QStringLiteral("cloudInterval");
inline const QString kCloudFrequency = QStringLiteral("cloudFrequency");
inline const QString kCloudSkipTimesActive = QStringLiteral("schedulerCloudSkipTimesActive");
inline const QString kCloudOffStartTime = QStringLiteral("schedulerCloudOffStartTime");
inline const QString kCloudOffEndTime = QStringLiteral("schedulerCloudOffEndTime");
inline const QString kCloudDailyStartTime = QStringLiteral("schedulerCloudDailyStartTime");
inline const QString kCloudDailyEndTime = QStringLiteral("schedulerCloudDailyEndTime");
inline const QString kCloudSkipStartTime = QStringLiteral("schedulerCloudSkipStartTime");
inline const QString kCloudSkipEndTime = QStringLiteral("schedulerCloudSkipEndTime");
inline const QString kCloudNextBackup = QStringLiteral("schedulerCloudNextBackup");
inline const QString kCloudLastBackup = QStringLiteral("schedulerCloudLastBackup");
inline const QString kLocalBackupsOn = QStringLiteral("localBackupsOn");
inline const QString kLocalInterval = QStringLiteral("localInterval");
inline const QString kLocalFrequency = QStringLiteral("localFrequency");
inline const QString kLocalSkipTimesActive = QStringLiteral("schedulerLocalSkipTimesActive");
inline const QString kLocalOffStartTime = QStringLiteral("schedulerLocalOffStartTime");
inline const QString kLocalOffEndTime = QStringLiteral("schedulerLocalOffEndTime");
inline const QString kLocalDailyStartTime = QStringLiteral("schedulerLocalDailyStartTime");
inline const QString kLocalDailyEndTime = QStringLiteral("schedulerLocalDailyEndTime");
inline const QString kLocalSkipStartTime = QStringLiteral("schedulerLocalSkipStartTime");
inline const QString kLocalSkipEndTime = QStringLiteral("schedulerLocalSkipEndTime");
inline const QString kLocalNextBackup = QStringLiteral("schedulerLocalNextBackup");
inline const QString kLocalLastBackup = QStringLiteral("schedulerLocalLastBackup");
inline const QString kCloneBackupsOn = QStringLiteral("cloneBackupsOn");
inline const QString kCloneInterval = QStringLiteral("cloneInterval");
inline const QString kCloneFrequency = QStringLiteral("cloneFrequency");
inline const QString kCloneSkipTimesActive = QStringLiteral("schedulerCloneSkipTimesActive");
inline const QString kCloneOffStartTime = QStringLiteral("schedulerCloneOffStartTime");
inline const QString kCloneOffEndTime = QStringLiteral("schedulerCloneOffEndTime");
inline const QString kCloneDailyStartTime = QStringLiteral("schedulerCloneDailyStartTime");
inline const QString kCloneDailyEndTime = QStringLiteral("schedulerCloneDailyEndTime");
inline const QString kCloneSkipStartTime = QStringLiteral("schedulerCloneSkipStartTime");
inline const QString kCloneSkipEndTime = QStringLiteral("schedulerCloneSkipEndTime");
inline const QString kCloneNextBackup = QStringLiteral("schedulerCloneNextBackup");
inline const QString kCloneLastBackup = QStringLiteral("schedulerCloneLastBackup");
inline const QString kCloneSourceUUID = QStringLiteral("scheduleCloneSourceUUID");
inline const QString kCloneDestinationUUID = QStringLiteral("scheduleCloneDestinationUUID");

// The values of the frequency keys.
inline const QString kHourly = QStringLiteral("h");
inline const QString kDaily = QStringLiteral("d");
} // namespace schedulekeys

// The record of the backup schedules: when cloud backup, local backup and
// cloning may run. It lives in one XML property list, vaskScheduleConfig.plist
// in the application's data folder, which the preferences write and the backup
// scheduler agent reads (and writes its last-backup times into).
//
// A record holds a value for every key of keysToSave(): the initial value
// until one is read or set. Reading keeps the initial value of a key the file
// lacks or holds in the wrong kind (so a damaged key can never hand the
// scheduler a string where it counts days); keys outside the list are ignored
// and dropped by the next write. Writing replaces the file atomically.
//
// Two programs write the file, each owning different keys; update() re-reads
// the file under a lock, so one writer's change never undoes the other's.
class QRScheduleConfig {
public:
    using Change = std::function<void(QRScheduleConfig&)>;

    static inline const QString kFileName = QStringLiteral("vaskScheduleConfig.plist");
    // Days per week in the weekday arrays, Monday first.
    static constexpr int kWeekdays = 7;

    // A record with the initial values; reads nothing.
    QRScheduleConfig();

    // The file inside the given application data folder.
    static QString filePathIn(const QString& supportFolder);
    // The file in this user's application data folder.
    static QString filePath();
    static bool configFileExists(const QString& path = filePath());

    // Nothing when there is no file; the initial values when it is damaged.
    static std::optional<QRScheduleConfig> initFromFile(const QString& path = filePath());
    // The file's record, or the initial values when there is none.
    static QRScheduleConfig load(const QString& path = filePath());

    // Writes every key, creating the data folder when it is missing.
    bool saveToFile(const QString& path = filePath(), platform::Error* error = nullptr) const;
    // Reads the file, applies `change` and writes it back, all under a lock
    // that other writers through update() respect.
    static bool update(const Change& change, const QString& path = filePath(), platform::Error* error = nullptr);

    // The 43 key names in file order.
    static const QStringList& keysToSave();
    // The record as the file's dictionary.
    QVariantMap dictionary() const;
    // Sets every listed key the dictionary holds in the right kind.
    void setFromDictionary(const QVariantMap& dictionary);

    // By key name. Setting an invalid value restores the key's initial value;
    // a value of the wrong kind for the key is refused (false).
    QVariant value(const QString& key) const;
    bool setValue(const QString& key, const QVariant& value);

    bool boolValue(const QString& key) const { return value(key).toBool(); }
    QString stringValue(const QString& key) const { return value(key).toString(); }
    qlonglong integerValue(const QString& key) const { return value(key).toLongLong(); }
    QVariantList arrayValue(const QString& key) const { return value(key).toList(); }

    // "<QRScheduleConfig 0x...> key: value, ..." for logs.
    QString description() const;

private:
    QVariantMap m_values;
};
