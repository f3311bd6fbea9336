/*
 * Keeps a row for each synced path in the SQLite table mtimes: its time, digest and stamp. The
 * constructor opens the database, creates the table and adds columns an older table lacks. After
 * that each public call that reads or writes rows takes m_mutex once and works through private
 * helpers, which take no lock themselves because the mutex is not recursive. Reading and writing a
 * single row reuse two statements kept as members, also guarded by the mutex; other statements are
 * prepared for each call.
 */
#include "core/client/QVModificationTimeTable.h"

#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"
#include "platform/sqlite/Transaction.h"

#include <QList>
#include <QPair>

#include <chrono>

namespace {

// The primary key is what makes INSERT OR REPLACE overwrite a path's row instead of adding a
// second one.
const char* const kCreateTable = "CREATE TABLE IF NOT EXISTS main.mtimes "
                                 "(filepath VARCHAR PRIMARY KEY, mtime double, digest TEXT, ctime INTEGER, inode INTEGER)";
// A table written before files had their digest, or their stamp, gets the
// columns; its rows have none (NULL).
struct AddedColumn {
    // A probe only: it compiles just where the column exists, and LIMIT 0 keeps it from returning
    // a row.
    const char* select;
    const char* add;
};
const AddedColumn kAddedColumns[] = {
    {"SELECT digest FROM main.mtimes LIMIT 0", "ALTER TABLE main.mtimes ADD COLUMN digest TEXT"},
    {"SELECT ctime FROM main.mtimes LIMIT 0", "ALTER TABLE main.mtimes ADD COLUMN ctime INTEGER"},
    {"SELECT inode FROM main.mtimes LIMIT 0", "ALTER TABLE main.mtimes ADD COLUMN inode INTEGER"},
};
// rowOf reads these columns by position, counted from 0: the stamp starts at 2.
const char* const kSelectMtime = "SELECT mtime, digest, ctime, inode FROM main.mtimes WHERE filepath=?";
const char* const kInsertOrReplace =
    "INSERT OR REPLACE INTO main.mtimes (filepath,mtime,digest,ctime,inode) VALUES (?,?,?,?,?)";
// Leaves the time and digest alone; a path without a row matches nothing, and no row is made.
const char* const kUpdateStamp = "UPDATE main.mtimes SET ctime=?, inode=? WHERE filepath=?";
const char* const kDeleteRow = "DELETE FROM main.mtimes WHERE filepath=?";
const char* const kPathColumn = "filepath";
const QByteArray kDeleteAtOrBelow =
    "DELETE FROM main.mtimes WHERE " + platform::paths::sqlAtOrBelow(kPathColumn, 1);
// The path comes first here, so the other columns sit one place further than in kSelectMtime and
// the stamp starts at 3.
const QByteArray kSelectAtOrBelow = "SELECT filepath, mtime, digest, ctime, inode FROM main.mtimes WHERE " +
                                    platform::paths::sqlAtOrBelow(kPathColumn, 1) + " ORDER BY rowid";
const char* const kDeleteAll = "DELETE FROM main.mtimes";
const char* const kNoFlushOnCommit = "PRAGMA synchronous=NORMAL";
// A service started again while the one before still closes the file (its
// last connection takes the whole file to fold the log back in) waits for
// it: a table that cannot be opened knows no file, and a pass would take
// every file for one never transferred.
constexpr std::chrono::milliseconds kBusyTimeout{30000};

} // namespace

using platform::sqlite::Statement;

namespace {

// The stamp in columns `first` and `first + 1`; none when either is NULL.
std::optional<FileStamp> stampAt(const Statement& statement, int first)
{
    if (statement.isNull(first) || statement.isNull(first + 1))
        return std::nullopt;
    // SQLite integers are signed, so bindStamp stores the inode as qint64 and the cast here
    // restores it: one above 2^63-1 is negative in the table and still comes back unchanged.
    return FileStamp{statement.int64(first), quint64(statement.int64(first + 1))};
}

void bindStamp(Statement& statement, int first, const std::optional<FileStamp>& stamp)
{
    // Both columns are bound even without a stamp, so a reused statement cannot carry over the
    // stamp of an earlier path.
    if (!stamp) {
        statement.bindNull(first);
        statement.bindNull(first + 1);
        return;
    }
    statement.bind(first, stamp->changeTime);
    statement.bind(first + 1, qint64(stamp->inode));
}

} // namespace

QVModificationTimeTable::QVModificationTimeTable(const QString& databasePath)
{
    const bool inMemory = databasePath.isEmpty();
    // A row is written after every transfer: in a file, a commit waits for
    // no flush. A row lost with a crash only makes its file unknown, which
    // the next pass treats as never transferred (fetched or sent again).
    if (!m_db.open(inMemory ? platform::sqlite::Database::kInMemory : databasePath,
                   {.writeAheadLog = !inMemory, .busyTimeout = kBusyTimeout})) {
        QV_LOG("Cannot open the modification-time database: %s", qPrintable(m_db.lastError().message));
        return;
    }
    if (!inMemory)
        m_db.execute(kNoFlushOnCommit);
    execute(kCreateTable);
    // Runs after the CREATE, which leaves an existing table as it is. On a fresh table each probe
    // succeeds and nothing is altered.
    addMissingColumns();
}

void QVModificationTimeTable::addMissingColumns()
{
    for (const AddedColumn& column : kAddedColumns) {
        // The probe is a temporary that ends with the condition, so it is no longer open when
        // ALTER TABLE runs.
        if (!m_db.prepare(column.select).isValid())
            execute(column.add);
    }
}

QVModificationTimeTable::~QVModificationTimeTable() = default;

bool QVModificationTimeTable::isOpen() const
{
    return m_db.isOpen();
}

// Called with m_mutex held, except from the constructor, when no other thread can have the object
// yet.
bool QVModificationTimeTable::execute(const char* sql, const QStringList& values)
{
    Statement statement = m_db.prepare(sql);
    if (!statement.isValid())
        return false;
    statement.bind(1, values);
    return statement.run();
}

// Called with m_mutex held. The whole row is replaced: an empty digest or a missing stamp in `row`
// clears what was stored.
void QVModificationTimeTable::insertOrReplace(const QString& path, const Row& row)
{
    if (!m_insertOrReplace.isValid())
        m_insertOrReplace = m_db.prepare(kInsertOrReplace);
    if (!m_insertOrReplace.isValid())
        return;
    m_insertOrReplace.bind(1, path);
    m_insertOrReplace.bind(2, row.mtime);
    m_insertOrReplace.bind(3, row.digest);
    bindStamp(m_insertOrReplace, 4, row.stamp);
    m_insertOrReplace.run();
}

// Called with m_mutex held. No row and a failed read both give nullopt, which the getters turn
// into the defaults of Row.
std::optional<QVModificationTimeTable::Row> QVModificationTimeTable::rowOf(const QString& path) const
{
    if (!m_selectRow.isValid())
        m_selectRow = m_db.prepare(kSelectMtime);
    if (!m_selectRow.isValid())
        return std::nullopt;
    m_selectRow.bind(1, path);
    std::optional<Row> row;
    if (m_selectRow.step() == Statement::Step::Row)
        row = Row{m_selectRow.real(0), m_selectRow.text(1), stampAt(m_selectRow, 2)};
    // A statement left unfinished would hold its read open.
    m_selectRow.reset();
    return row;
}

double QVModificationTimeTable::mtimeOfFile(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return rowOf(path).value_or(Row()).mtime;
}

QString QVModificationTimeTable::digestOfFile(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return rowOf(path).value_or(Row()).digest;
}

void QVModificationTimeTable::setMtimeOfFile(const QString& path, double mtime, const QString& digest,
                                             const std::optional<FileStamp>& stamp)
{
    std::lock_guard lock(m_mutex);
    // A stamp belongs to a digest, so without one it is dropped: a time of 5 with an empty digest
    // and a stamp stores NULL in ctime and inode.
    insertOrReplace(path, {mtime, digest, digest.isEmpty() ? std::nullopt : stamp});
}

std::optional<FileStamp> QVModificationTimeTable::stampOfFile(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return rowOf(path).value_or(Row()).stamp;
}

void QVModificationTimeTable::setStampOfFile(const QString& path, const FileStamp& stamp)
{
    std::lock_guard lock(m_mutex);
    Statement statement = m_db.prepare(kUpdateStamp);
    if (!statement.isValid())
        return;
    bindStamp(statement, 1, stamp);
    statement.bind(3, path);
    statement.run();
}

void QVModificationTimeTable::forEachRecordAtOrBelow(const QString& folder,
                                                     const std::function<void(const QVTransferRecord&)>& visit) const
{
    std::lock_guard lock(m_mutex);
    Statement below = m_db.prepare(kSelectAtOrBelow.constData());
    if (!below.isValid())
        return;
    below.bind(1, platform::paths::sqlAtOrBelowValues(folder));
    while (below.step() == Statement::Step::Row)
        visit({below.text(0), below.real(1), below.text(2), stampAt(below, 3)});
}

void QVModificationTimeTable::deleteMTimeOfFile(const QString& path)
{
    std::lock_guard lock(m_mutex);
    execute(kDeleteAtOrBelow.constData(), platform::paths::sqlAtOrBelowValues(path));
}

void QVModificationTimeTable::updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath)
{
    std::lock_guard lock(m_mutex);
    if (!m_db.isOpen())
        return;
    // A row at exactly oldPath is taken for a file, and rows below it stay where they are. Only
    // without such a row is oldPath treated as a folder.
    if (const std::optional<Row> file = rowOf(oldPath)) {
        // Deleted before the insert: if both paths are equal, the opposite order would remove the
        // row just written.
        execute(kDeleteRow, {oldPath});
        insertOrReplace(newPath, *file);
        return;
    }
    moveRowsAtOrBelow(oldPath, newPath);
}

void QVModificationTimeTable::updatePathsAtOrBelowInMTimeTable(const QString& oldPath, const QString& newPath)
{
    std::lock_guard lock(m_mutex);
    if (m_db.isOpen())
        moveRowsAtOrBelow(oldPath, newPath);
}

void QVModificationTimeTable::moveRowsAtOrBelow(const QString& oldPath, const QString& newPath)
{
    // Read first, then rewritten.
    QList<QPair<QString, Row>> rows;
    {
        // The scope ends the select before the writes start. Moving /a to /a/b writes rows that
        // are themselves below /a, and a scan still running could meet them again.
        Statement below = m_db.prepare(kSelectAtOrBelow.constData());
        if (!below.isValid())
            return;
        below.bind(1, platform::paths::sqlAtOrBelowValues(oldPath));
        while (below.step() == Statement::Step::Row)
            rows.append({below.text(0), Row{below.real(1), below.text(2), stampAt(below, 3)}});
    }
    // One transaction for the whole folder: many rows cost one commit, and a crash midway leaves
    // no folder half moved.
    platform::sqlite::Transaction transaction(m_db);
    for (const auto& [oldFilePath, row] : rows) {
        execute(kDeleteRow, {oldFilePath});
        // With /a/b moved to /c, the row /a/b/x keeps its tail "/x" and becomes /c/x; the folder's
        // own row has an empty tail and becomes /c. A row already at the new path is replaced.
        insertOrReplace(newPath + oldFilePath.mid(oldPath.size()), row);
    }
    transaction.commit();
}

void QVModificationTimeTable::truncateMTimeTable()
{
    std::lock_guard lock(m_mutex);
    execute(kDeleteAll);
}
