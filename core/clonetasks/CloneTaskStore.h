#pragma once

#include "core/clonetasks/CloneTaskData.h"

#include "platform/sqlite/Database.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// The clone tasks of one user, in one SQLite file that the clone application,
// the clone scheduler and the clone agent open at the same time: write-ahead
// log and a busy time-out, so that one program's write waits for another's
// instead of failing, and each save is one transaction. Every lookup is by
// task id (exact text), never by a name pattern; a save writes the whole task.
//
// One connection per object; use it from one thread at a time.
class CloneTaskStore {
public:
    static inline const QString kFolderName = QStringLiteral("QuarnClone");
    static inline const QString kFileName = QStringLiteral("QuarnDriveClone.sqlite");
    static constexpr std::chrono::milliseconds kBusyTimeout{5000};

    // <data home>/QuarnClone/QuarnDriveClone.sqlite of this user.
    static QString defaultPath();

    // Opens (and creates, with its folder) the store; false and a log line when it cannot.
    bool open(const QString& path = defaultPath());
    bool isOpen() const { return m_db.isOpen(); }

    // Every task, ordered by the text of its id, descending ("2", "10", "1", "0").
    QList<CloneTaskData> getAll();
    std::optional<CloneTaskData> cloneTaskWithId(const QString& taskId);
    // Inserts or replaces the task with the record's id; false when it could not be written.
    bool saveCloneTaskWithCloneTaskData(const CloneTaskData& task);
    bool removeWithTaskId(const QString& taskId);
    // The decimal text one above the highest numeric id ("0" for none), which no task has.
    QString newTaskId();

private:
    bool createSchema();

    platform::sqlite::Database m_db;
};
