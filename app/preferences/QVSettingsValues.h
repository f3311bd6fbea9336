#pragma once

#include <QString>
#include <QVector>

#include <optional>

// How the preferences show the services' stored numbers and write them back:
// sizes edited in larger units, the retention slider positions, the floors
// shown for counts the services have not filled in, and the checks of typed
// numbers. The services keep the small units (bytes, seconds).
class QVSettingsValues {
public:
    QVSettingsValues() = delete;

    static constexpr qint64 kChunkUnit = 1000;        // service chunk sizes are edited in thousands of bytes
    static constexpr qint64 kLocalChunkUnit = 1024;   // local backup chunk sizes in KiB
    static constexpr qint64 kSecondsPerMinute = 60;   // the base time is edited in minutes
    static constexpr qint64 kDefaultChunkUnits = 2048;
    static constexpr qint64 kDefaultUploadTimeout = 90;
    static constexpr int kSyncMinimumParallel = 2;    // a stored 1 or less shows as 2
    static constexpr int kBackupMinimumParallel = 1;  // a stored 0 or less shows as 1
    static constexpr int kMinimumTypedParallel = 2;   // what a parallel field falls back to
    static constexpr int kMaximumBaseMinutes = 24 * 60;
    static constexpr int kMinimumBaseMinutes = 1;
    static constexpr qint64 kUnlimited = -1;

    // The stored chunk size in edit units; the default for one below a unit.
    static qint64 chunkUnitsShown(qint64 storedBytes);
    static qint64 chunkBytesWritten(qint64 units);
    static qint64 localChunkUnitsShown(qint64 storedBytes);
    static qint64 localChunkBytesWritten(qint64 units);
    static qint64 baseMinutesShown(qint64 storedSeconds);
    static qint64 baseSecondsWritten(qint64 minutes);
    static qint64 uploadTimeoutShown(qint64 storedSeconds);
    static qint64 syncParallelShown(qint64 stored);
    static qint64 backupParallelShown(qint64 stored);

    // The retention sliders, positions counted from 1. A stored value outside
    // its table shows at the table's unlimited (-1) position.
    static const QVector<qint64>& versionCounts();
    static const QVector<qint64>& deletedFileDays();
    static int versionPosition(qint64 stored);
    static int deletedDaysPosition(qint64 stored);
    static qint64 versionCountAt(int position);
    static qint64 deletedDaysAt(int position);

    // A typed parallel transfer count: the number when it is a whole number of
    // at least two, else none (the field then shows two).
    static std::optional<int> typedParallelCount(const QString& text);
    // A typed base time in minutes: leading digits after an optional sign, commas
    // ignored, capped at a day and raised to one minute.
    static int typedBaseMinutes(const QString& text);
    // "15 minutes", "1 hour", "1 hour, 30 minutes", "24 hours".
    static QString baseTimeText(int minutes);
};

