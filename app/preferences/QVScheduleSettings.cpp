/*
 * Moves the schedule between the file's keys and a plain value. fromConfig() reads the cloud keys
 * itself and both groups through readGroup(); applyTo() is its counterpart with writeGroup(), so a
 * key added to one side is needed on the other too. save() runs applyTo() inside
 * QRScheduleConfig::update(), on the record that call hands over and not on the one the pane was
 * loaded from.
 */
#include "QVScheduleSettings.h"

#include <algorithm>

using namespace schedulekeys;

namespace {

// The keys of one hourly-or-daily group, in the file.
struct GroupKeys {
    const QString& on;
    const QString& frequency;
    const QString& interval;
    const QString& skipActive;
    const QString& dailyStart;
    const QString& dailyEnd;
    const QString& skipStart;
    const QString& skipEnd;
};

// Bound by position: the order must match GroupKeys. All members have the same type, so two
// swapped keys would still compile.
const GroupKeys kLocalKeys{kLocalBackupsOn,       kLocalFrequency,    kLocalInterval,      kLocalSkipTimesActive,
                           kLocalDailyStartTime,  kLocalDailyEndTime, kLocalSkipStartTime, kLocalSkipEndTime};
const GroupKeys kCloneKeys{kCloneBackupsOn,       kCloneFrequency,    kCloneInterval,      kCloneSkipTimesActive,
                           kCloneDailyStartTime,  kCloneDailyEndTime, kCloneSkipStartTime, kCloneSkipEndTime};

QVScheduleSettings::Group readGroup(const QRScheduleConfig& config, const GroupKeys& keys)
{
    QVScheduleSettings::Group group;
    group.on = config.boolValue(keys.on);
    // Any text other than kDaily counts as hourly, and the next save then stores kHourly in its
    // place.
    group.hourly = config.stringValue(keys.frequency) != kDaily;
    // A stored 0 or negative interval is raised to 1; there is no upper limit at this point.
    group.intervalHours = std::max(config.integerValue(keys.interval), QVScheduleSettings::kMinimumIntervalHours);
    group.skipActive = config.boolValue(keys.skipActive);
    group.dailyStart = config.stringValue(keys.dailyStart);
    group.dailyEnd = config.stringValue(keys.dailyEnd);
    group.skipStart = config.stringValue(keys.skipStart);
    group.skipEnd = config.stringValue(keys.skipEnd);
    return group;
}

void writeGroup(QRScheduleConfig& config, const GroupKeys& keys, const QVScheduleSettings::Group& group)
{
    config.setValue(keys.on, group.on);
    config.setValue(keys.frequency, group.hourly ? kHourly : kDaily);
    config.setValue(keys.interval, std::max(group.intervalHours, QVScheduleSettings::kMinimumIntervalHours));
    config.setValue(keys.skipActive, group.skipActive);
    config.setValue(keys.dailyStart, group.dailyStart);
    config.setValue(keys.dailyEnd, group.dailyEnd);
    config.setValue(keys.skipStart, group.skipStart);
    config.setValue(keys.skipEnd, group.skipEnd);
}

} // namespace

QVScheduleSettings QVScheduleSettings::fromConfig(const QRScheduleConfig& config)
{
    QVScheduleSettings settings;
    settings.cloudOn = config.boolValue(kCloudBackupsOn);
    settings.cloudPerWeekday = config.boolValue(kCloudScheduleIsDaily);
    const QVariantList days = config.arrayValue(kCloudBackupsWeekday);
    // value() gives an invalid variant past the end, which reads as false: a list of three entries
    // leaves the later days off, and extra entries are ignored.
    for (int day = 0; day < QRScheduleConfig::kWeekdays; ++day)
        settings.cloudDays[day] = days.value(day).toBool();
    settings.cloudDayStarts = config.value(kCloudBackupsWeekdayStartTimes).toStringList();
    settings.cloudDayEnds = config.value(kCloudBackupsWeekdayEndTimes).toStringList();
    settings.cloudStart = config.stringValue(kCloudDailyStartTime);
    settings.cloudEnd = config.stringValue(kCloudDailyEndTime);
    settings.local = readGroup(config, kLocalKeys);
    settings.clone = readGroup(config, kCloneKeys);
    return settings;
}

void QVScheduleSettings::applyTo(QRScheduleConfig& config) const
{
    config.setValue(kCloudBackupsOn, cloudOn);
    config.setValue(kCloudScheduleIsDaily, cloudPerWeekday);
    config.setValue(kCloudBackupsWeekday, QVariantList(cloudDays.begin(), cloudDays.end()));
    // A list of the wrong length is refused by the record and the stored one kept.
    config.setValue(kCloudBackupsWeekdayStartTimes, QVariant(cloudDayStarts));
    config.setValue(kCloudBackupsWeekdayEndTimes, QVariant(cloudDayEnds));
    config.setValue(kCloudDailyStartTime, cloudStart);
    config.setValue(kCloudDailyEndTime, cloudEnd);
    // The value has no field for a cloud skip period, so each save stores it as off.
    config.setValue(kCloudSkipTimesActive, false);
    writeGroup(config, kLocalKeys, local);
    writeGroup(config, kCloneKeys, clone);
}

QVScheduleSettings::SaveResult QVScheduleSettings::save(const QString& path) const
{
    SaveResult result;
    result.written = QRScheduleConfig::update(
        [&](QRScheduleConfig& config) {
            // Has to run before applyTo(), which overwrites the stored flag. On in the file with
            // cloudOn false gives true; already off in the file gives false.
            result.cloudTurnedOff = config.boolValue(kCloudBackupsOn) && !cloudOn;
            applyTo(config);
        },
        path);
    return result;
}
