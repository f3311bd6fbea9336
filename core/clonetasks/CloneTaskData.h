#pragma once

#include <QString>
#include <QtGlobal>

// One clone task as the clone programs hand it to the store and read it back:
// which volume to clone onto which, under which name, on which schedule, and
// the state of its last and next run. Times are local-time texts
// "yyyy-MM-dd HH:mm:ss" (CloneSchedule reads and writes them); "" is unset.
struct CloneTaskData {
    QString taskId; // decimal text of a small whole number, unique; the key of every lookup
    QString task_name;
    QString source; // volume names
    QString target;
    QString source_uuid; // file-system UUIDs; "" when not chosen
    QString target_uuid;
    QString schedule_type; // "Hourly", "Daily", "Weekly", "Monthly" or "Custom"
    QString schedule_starttime;
    qint64 schedule_interval = 0; // schedule units between two runs
    int schedule = 0;             // 1: the schedule is on
    QString last_clone;
    QString next_clone;
    int cloning = 0; // 1 while a clone of this task runs

    bool operator==(const CloneTaskData& other) const = default;
};
