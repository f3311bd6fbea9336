#pragma once

#include "app/preferences/QRScheduleConfig.h"

#include <QString>
#include <QStringList>

#include <array>

// What the scheduler pane edits of the schedule file: the cloud schedule (on
// or off, one window for every day or a window per weekday, and which days),
// and the local and clone schedules (hourly with an optional skip period, or
// a daily window). Times are "HH:mm".
//
// The schedule type is kept as its own state and saved as such, since the
// backup scheduler chooses the per-weekday or the single window by it. Saving
// changes only these keys, re-reading the file under its lock, so the last
// backup times the scheduler writes meanwhile are kept.
class QVScheduleSettings {
public:
    struct Group {
        bool on = false;
        bool hourly = true;
        qlonglong intervalHours = 1;
        bool skipActive = true;
        QString dailyStart;
        QString dailyEnd;
        QString skipStart;
        QString skipEnd;
        bool operator==(const Group&) const = default;
    };
    struct SaveResult {
        bool written = false;
        // The cloud schedule was on in the file and is off now.
        bool cloudTurnedOff = false;
    };

    // Hours between backups: at least one.
    static constexpr qlonglong kMinimumIntervalHours = 1;

    bool cloudOn = false;
    bool cloudPerWeekday = false;
    std::array<bool, QRScheduleConfig::kWeekdays> cloudDays{};
    QStringList cloudDayStarts;
    QStringList cloudDayEnds;
    QString cloudStart;
    QString cloudEnd;
    Group local;
    Group clone;

    static QVScheduleSettings fromConfig(const QRScheduleConfig& config);
    // Puts the pane's keys into `config`, leaving every other key alone.
    void applyTo(QRScheduleConfig& config) const;
    SaveResult save(const QString& path = QRScheduleConfig::filePath()) const;

    bool operator==(const QVScheduleSettings&) const = default;
};
