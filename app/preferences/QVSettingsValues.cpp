/*
 * Converts the services' stored numbers to what the preferences show and back, with no state
 * besides two constant tables. Sizes and the base time are rounded down to whole units, so showing
 * and writing back can change a number: 2500 bytes show as 2 units and return as 2000. The slider
 * functions share positionOf() and valueAt(), which count from 1.
 */
#include "QVSettingsValues.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr qint64 kMinutesPerHour = 60;

QString counted(qint64 count, const char* unit)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? QString() : QStringLiteral("s"));
}

// In versionCounts(), 20 has index 3 and position 4, while an unlisted 17 falls to kUnlimited at
// position 11. Each table must contain kUnlimited, or the fallback would give 0, which is no
// position.
int positionOf(const QVector<qint64>& table, qint64 stored)
{
    const qsizetype index = table.indexOf(stored);
    return int((index >= 0 ? index : table.indexOf(QVSettingsValues::kUnlimited)) + 1);
}

// Positions outside the table go to the nearest end: 0 reads the first entry and 99 the last.
qint64 valueAt(const QVector<qint64>& table, int position)
{
    return table.value(std::clamp(position, 1, int(table.size())) - 1);
}

} // namespace

qint64 QVSettingsValues::chunkUnitsShown(qint64 storedBytes)
{
    // Division would show 999 bytes as 0 units, so less than one unit shows the default instead.
    return storedBytes < kChunkUnit ? kDefaultChunkUnits : storedBytes / kChunkUnit;
}

qint64 QVSettingsValues::chunkBytesWritten(qint64 units)
{
    return units * kChunkUnit;
}

qint64 QVSettingsValues::localChunkUnitsShown(qint64 storedBytes)
{
    return storedBytes / kLocalChunkUnit;
}

qint64 QVSettingsValues::localChunkBytesWritten(qint64 units)
{
    return units * kLocalChunkUnit;
}

qint64 QVSettingsValues::baseMinutesShown(qint64 storedSeconds)
{
    return storedSeconds / kSecondsPerMinute;
}

qint64 QVSettingsValues::baseSecondsWritten(qint64 minutes)
{
    return minutes * kSecondsPerMinute;
}

qint64 QVSettingsValues::uploadTimeoutShown(qint64 storedSeconds)
{
    return storedSeconds == 0 ? kDefaultUploadTimeout : storedSeconds;
}

qint64 QVSettingsValues::syncParallelShown(qint64 stored)
{
    return stored <= 1 ? kSyncMinimumParallel : stored;
}

qint64 QVSettingsValues::backupParallelShown(qint64 stored)
{
    return stored < 1 ? kBackupMinimumParallel : stored;
}

const QVector<qint64>& QVSettingsValues::versionCounts()
{
    static const QVector<qint64> counts = {5, 10, 15, 20, 25, 30, 40, 50, 75, 100, kUnlimited};
    return counts;
}

const QVector<qint64>& QVSettingsValues::deletedFileDays()
{
    static const QVector<qint64> days = {kUnlimited, 1, 7, 14, 30, 60, 90, 180, 365, 730};
    return days;
}

int QVSettingsValues::versionPosition(qint64 stored)
{
    return positionOf(versionCounts(), stored);
}

int QVSettingsValues::deletedDaysPosition(qint64 stored)
{
    return positionOf(deletedFileDays(), stored);
}

qint64 QVSettingsValues::versionCountAt(int position)
{
    return valueAt(versionCounts(), position);
}

qint64 QVSettingsValues::deletedDaysAt(int position)
{
    return valueAt(deletedFileDays(), position);
}

std::optional<int> QVSettingsValues::typedParallelCount(const QString& text)
{
    bool ok = false;
    const int count = text.toInt(&ok);
    if (!ok || count < kMinimumTypedParallel)
        return std::nullopt;
    return count;
}

int QVSettingsValues::typedBaseMinutes(const QString& text)
{
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*([+-]?\\d+)"));
    QString digits = text;
    // Commas go first, so "1,440 min" is read as 1440. Text without a leading number counts as 0
    // and ends as 1 after the clamp, as does "-5".
    digits.remove(QLatin1Char(','));
    const QRegularExpressionMatch match = leadingNumber.match(digits);
    const qint64 minutes = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    return int(std::clamp<qint64>(minutes, kMinimumBaseMinutes, kMaximumBaseMinutes));
}

QString QVSettingsValues::baseTimeText(int minutes)
{
    // 90 gives 1 hour and a rest of 30, 120 gives just "2 hours", and 0 gives "0 minutes".
    const qint64 hours = minutes / kMinutesPerHour;
    const qint64 rest = minutes - hours * kMinutesPerHour;
    if (hours == 0)
        return counted(rest, "minute");
    if (rest == 0)
        return counted(hours, "hour");
    return counted(hours, "hour") + QStringLiteral(", ") + counted(rest, "minute");
}
