/*
 * Keeps clone tasks as rows of one SQLite table, clone_tasks, keyed by the text taskId. open() has
 * to succeed first, since the reads, the save and the removal all check isOpen() and otherwise
 * come back empty or false. Both reads select the same column list and turn a row into a
 * CloneTaskData through one shared function, and a save writes the whole task back. A new task
 * takes its id from newTaskId() before it is saved, because a save refuses an empty id.
 */
#include "core/clonetasks/CloneTaskStore.h"

#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/sqlite/Transaction.h"

#include <QDir>
#include <QFileInfo>

namespace {

using platform::sqlite::Statement;

// The order here is a contract: readTask() reads by position and the save binds by position. A new
// column has to go into the table, this list, readTask() and the save with its placeholders, at
// the same place in the last three.
constexpr char kColumns[] = "taskId, task_name, source, target, source_uuid, target_uuid, schedule_type, "
                            "schedule_starttime, schedule_interval, schedule, last_clone, next_clone, cloning";

CloneTaskData readTask(const Statement& row)
{
    CloneTaskData task;
    int column = 0;
    task.taskId = row.text(column++);
    task.task_name = row.text(column++);
    task.source = row.text(column++);
    task.target = row.text(column++);
    task.source_uuid = row.text(column++);
    task.target_uuid = row.text(column++);
    task.schedule_type = row.text(column++);
    task.schedule_starttime = row.text(column++);
    task.schedule_interval = row.int64(column++);
    task.schedule = int(row.int64(column++));
    task.last_clone = row.text(column++);
    task.next_clone = row.text(column++);
    task.cloning = int(row.int64(column++));
    return task;
}

// SQLite keeps a NULL apart from ""; every text column holds "" for unset.
QString text(const QString& value) { return value.isNull() ? QStringLiteral("") : value; }

} // namespace

QString CloneTaskStore::defaultPath()
{
    return QDir(QDir(platform::paths::applicationSupport()).filePath(kFolderName)).filePath(kFileName);
}

bool CloneTaskStore::open(const QString& path)
{
    platform::sqlite::Database::Options options;
    options.writeAheadLog = true;
    options.busyTimeout = kBusyTimeout;
    // The order matters: the folder must exist before SQLite can create the file in it, and the
    // table needs an open database. The first failure skips the rest.
    if (!platform::paths::ensureFolder(QFileInfo(path).path()) || !m_db.open(path, options) || !createSchema()) {
        QV_ERROR("Failed to initialize the application's saved data: %s (%s)", qPrintable(path),
                 qPrintable(m_db.message()));
        m_db.close();
        return false;
    }
    return true;
}

bool CloneTaskStore::createSchema()
{
    // An existing table is left as it is, so a column added here reaches only newly created
    // databases.
    return m_db.execute("CREATE TABLE IF NOT EXISTS clone_tasks ("
                        "taskId TEXT PRIMARY KEY NOT NULL, task_name TEXT NOT NULL DEFAULT '', "
                        "source TEXT NOT NULL DEFAULT '', target TEXT NOT NULL DEFAULT '', "
                        "source_uuid TEXT NOT NULL DEFAULT '', target_uuid TEXT NOT NULL DEFAULT '', "
                        "schedule_type TEXT NOT NULL DEFAULT '', schedule_starttime TEXT NOT NULL DEFAULT '', "
                        "schedule_interval INTEGER NOT NULL DEFAULT 0, schedule INTEGER NOT NULL DEFAULT 0, "
                        "last_clone TEXT NOT NULL DEFAULT '', next_clone TEXT NOT NULL DEFAULT '', "
                        "cloning INTEGER NOT NULL DEFAULT 0)");
}

QList<CloneTaskData> CloneTaskStore::getAll()
{
    QList<CloneTaskData> tasks;
    if (!isOpen())
        return tasks;
    Statement query = m_db.prepare(
        (QByteArray("SELECT ") + kColumns + " FROM clone_tasks ORDER BY taskId DESC").constData());
    while (query.step() == Statement::Step::Row)
        tasks.append(readTask(query));
    return tasks;
}

std::optional<CloneTaskData> CloneTaskStore::cloneTaskWithId(const QString& taskId)
{
    if (!isOpen())
        return std::nullopt;
    Statement query =
        m_db.prepare((QByteArray("SELECT ") + kColumns + " FROM clone_tasks WHERE taskId = ?1").constData());
    query.bind(1, taskId);
    // taskId is the primary key, so at most one row matches and a single step is enough.
    if (query.step() != Statement::Step::Row)
        return std::nullopt;
    return readTask(query);
}

bool CloneTaskStore::saveCloneTaskWithCloneTaskData(const CloneTaskData& task)
{
    if (!isOpen() || task.taskId.isEmpty())
        return false;
    platform::sqlite::Transaction transaction(m_db, platform::sqlite::Transaction::Kind::Immediate);
    // A task whose taskId is already stored replaces that whole row, so callers must pass every
    // field, not just the changed ones.
    Statement save = m_db.prepare((QByteArray("INSERT OR REPLACE INTO clone_tasks (") + kColumns
                                   + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)")
                                      .constData());
    // Parameters count from 1, while the result columns in readTask() count from 0. The loop fills
    // 1 to 8, then the interval is 9 and the cloning flag ends at 13.
    int index = 1;
    for (const QString* value : {&task.taskId, &task.task_name, &task.source, &task.target, &task.source_uuid,
                                 &task.target_uuid, &task.schedule_type, &task.schedule_starttime})
        save.bind(index++, text(*value));
    save.bind(index++, task.schedule_interval);
    save.bind(index++, task.schedule);
    save.bind(index++, text(task.last_clone));
    save.bind(index++, text(task.next_clone));
    save.bind(index++, task.cloning);
    if (!save.run() || !transaction.commit()) {
        QV_LOG("Couldn't save: %s", qPrintable(m_db.message()));
        return false;
    }
    return true;
}

bool CloneTaskStore::removeWithTaskId(const QString& taskId)
{
    if (!isOpen())
        return false;
    // SQLite treats a delete that matches no row as a success, so true doesn't prove the task
    // existed.
    Statement remove = m_db.prepare("DELETE FROM clone_tasks WHERE taskId = ?1");
    remove.bind(1, taskId);
    return remove.run();
}

QString CloneTaskStore::newTaskId()
{
    // Ids are compared as numbers because as text "9" sorts above "10". With "9", "10" and "abc"
    // stored, "abc" is skipped and the result is "11"; with no tasks, -1 + 1 gives "0". Nothing is
    // reserved: a second call before the save returns the same id, and removing the highest task
    // frees its id for reuse.
    qint64 highest = -1;
    for (const CloneTaskData& task : getAll()) {
        bool number = false;
        const qint64 id = task.taskId.toLongLong(&number);
        if (number && id > highest)
            highest = id;
    }
    return QString::number(highest + 1);
}
