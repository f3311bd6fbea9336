/*
 * Maps BackupSetData to rows of one SQLite table and back. open() brings the table, its index and
 * the failed-items column into place before the store counts as open. Reads run a single filtered
 * SELECT; writes are separate steps that the caller brackets with beginWrite() and commit(). The
 * SQL texts, bindValues() and rowAt() agree by position only, so a new column has to be added to
 * all of them together. Failures come back as false, null or nullopt, with the error stored where
 * the caller asked for it.
 */
#include "core/history/HistoryStore.h"

#include "platform/sqlite/Statement.h"
#include "platform/sqlite/Transaction.h"

namespace {

// Long enough for the other process to finish any write it has begun.
constexpr std::chrono::milliseconds kBusyTimeout{10000};

// Completion dates are kept as milliseconds since 1970 (UTC), so that a date
// read back compares equal to the one written.
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS BackupSet ("
    " id INTEGER PRIMARY KEY,"
    " backupset_session_id TEXT,"
    " backupset_path TEXT,"
    " added_or_modified INTEGER NOT NULL DEFAULT 0,"
    " diffsize INTEGER NOT NULL DEFAULT 0,"
    " total_scanned_files INTEGER NOT NULL DEFAULT 0,"
    " total_scanned_size INTEGER NOT NULL DEFAULT 0,"
    " backupset_completed_date INTEGER,"
    " backupset_failed_items INTEGER NOT NULL DEFAULT 0)";
// Stores made before failed sessions were kept get the column, with the
// default that reads their sessions as completed; readers that name their
// columns read the file as before.
const char* const kProbeFailedItems = "SELECT backupset_failed_items FROM BackupSet LIMIT 0";
// SQLite accepts a NOT NULL column on an existing table only with a non-null default; 0 also makes
// isComplete() true for the old rows.
const char* const kAddFailedItems =
    "ALTER TABLE BackupSet ADD COLUMN backupset_failed_items INTEGER NOT NULL DEFAULT 0";
const char* const kCreatePathIndex = "CREATE INDEX IF NOT EXISTS BackupSetPath ON BackupSet(backupset_path)";
// ?1 and ?3 switch the two conditions on. With a path and no date, ?1 is 1 and ?3 is 0: the path
// must match ?2, while the date condition holds for every row whatever ?4 is.
const char* const kSelectColumns =
    "SELECT id, backupset_session_id, backupset_path, added_or_modified, diffsize,"
    " total_scanned_files, total_scanned_size, backupset_completed_date, backupset_failed_items FROM BackupSet"
    " WHERE (?1 = 0 OR backupset_path IS ?2) AND (?3 = 0 OR backupset_completed_date IS ?4)"
    " ORDER BY id";
const char* const kInsert =
    "INSERT INTO BackupSet (backupset_session_id, backupset_path, added_or_modified, diffsize,"
    " total_scanned_files, total_scanned_size, backupset_completed_date, backupset_failed_items)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// ?1 to ?8 follow the same order as in the INSERT so that bindValues() serves both; the row id
// takes the next number, 9.
const char* const kUpdate =
    "UPDATE BackupSet SET backupset_session_id = ?1, backupset_path = ?2, added_or_modified = ?3,"
    " diffsize = ?4, total_scanned_files = ?5, total_scanned_size = ?6, backupset_completed_date = ?7,"
    " backupset_failed_items = ?8 WHERE id = ?9";
const char* const kDelete = "DELETE FROM BackupSet WHERE id = ?1";

using platform::sqlite::Statement;

// An invalid date becomes NULL rather than a number, because 0 is a real date, the start of 1970.
void bindDate(Statement& statement, int index, const QDateTime& date)
{
    if (date.isValid())
        statement.bind(index, date.toMSecsSinceEpoch());
    else
        statement.bindNull(index);
}

void bindValues(Statement& statement, const BackupSetData& values)
{
    statement.bind(1, values.backupset_session_id());
    statement.bind(2, values.backupset_path());
    statement.bind(3, values.added_or_modified());
    statement.bind(4, values.diffsize());
    statement.bind(5, values.total_scanned_files());
    statement.bind(6, values.total_scanned_size());
    bindDate(statement, 7, values.backupset_completed_date());
    statement.bind(8, values.backupset_failed_items());
}

// The result is in UTC, but QDateTime compares moments: a local 02:00 at UTC+2 equals the 00:00
// UTC read back for it.
QDateTime dateAt(const Statement& statement, int column)
{
    if (statement.isNull(column))
        return {};
    return QDateTime::fromMSecsSinceEpoch(statement.int64(column), Qt::UTC);
}

// Result columns count from 0 with the id first, so each attribute sits at the same number here as
// its parameter has in bindValues().
HistoryStore::Row rowAt(const Statement& statement)
{
    HistoryStore::Row row;
    row.rowId = statement.int64(0);
    row.values.setBackupset_session_id(statement.text(1));
    row.values.setBackupset_path(statement.text(2));
    row.values.setAdded_or_modified(statement.int64(3));
    row.values.setDiffsize(statement.int64(4));
    row.values.setTotal_scanned_files(statement.int64(5));
    row.values.setTotal_scanned_size(statement.int64(6));
    row.values.setBackupset_completed_date(dateAt(statement, 7));
    row.values.setBackupset_failed_items(statement.int64(8));
    return row;
}

// Callers may pass nullptr when they do not want the details, as CDHelper::listSort() does.
void setError(platform::Error* error, const platform::Error& value)
{
    if (error)
        *error = value;
}

} // namespace

HistoryStore::~HistoryStore() = default;

bool HistoryStore::open(const QString& filePath)
{
    // WAL lets the main application read while the backup service writes.
    const platform::sqlite::Database::Options options{.writeAheadLog = true,
                                                      .busyTimeout = kBusyTimeout,
                                                      .serialized = true};
    // The order matters: the index and the column check both need the table, and the first step
    // that fails skips the rest.
    if (m_db.open(filePath, options) && m_db.execute(kCreateTable) && m_db.execute(kCreatePathIndex) &&
        addFailedItemsColumn())
        return true;
    // Read before the close, while it still describes the step that failed.
    m_openError = m_db.lastError();
    m_db.close();
    return false;
}

std::optional<QList<HistoryStore::Row>> HistoryStore::select(const Filter& filter, platform::Error* error)
{
    Statement statement = m_db.prepare(kSelectColumns);
    if (!statement.isValid()) {
        setError(error, m_db.error(QStringLiteral("select")));
        return std::nullopt;
    }
    // "IS" compares exactly, an unset value with unset ones only.
    statement.bind(1, int(filter.path.has_value()));
    // A placeholder is bound even for an unset member; its switch being 0 keeps it from affecting
    // the result.
    statement.bind(2, filter.path.value_or(QString()));
    statement.bind(3, int(filter.completedDate.has_value()));
    bindDate(statement, 4, filter.completedDate.value_or(QDateTime()));
    QList<Row> rows;
    Statement::Step result;
    while ((result = statement.step()) == Statement::Step::Row)
        rows << rowAt(statement);
    // The loop also ends on an error part-way through. The rows read so far are then dropped, so a
    // caller never takes a partial list for the whole history.
    if (result != Statement::Step::Done) {
        setError(error, m_db.error(QStringLiteral("select")));
        return std::nullopt;
    }
    return rows;
}

std::unique_ptr<platform::sqlite::Transaction> HistoryStore::beginWrite(platform::Error* error)
{
    // Takes the write lock at once, so the busy time-out covers waiting for
    // the other process instead of failing half-way.
    auto transaction =
        std::make_unique<platform::sqlite::Transaction>(m_db, platform::sqlite::Transaction::Kind::Immediate);
    // The lock may not have been obtained within the time-out; nullptr then tells the caller to
    // write nothing.
    if (transaction->isActive())
        return transaction;
    setError(error, m_db.lastError());
    return nullptr;
}

// The transaction stays with the caller, and after a failure its end rolls the writes back.
bool HistoryStore::commit(platform::sqlite::Transaction& transaction, platform::Error* error)
{
    if (transaction.commit())
        return true;
    setError(error, m_db.lastError());
    return false;
}

std::optional<qint64> HistoryStore::insertRow(const BackupSetData& values, platform::Error* error)
{
    Statement statement = m_db.prepare(kInsert);
    bindValues(statement, values);
    // SQLite keeps the last insert id per connection, so an insert by the other process cannot
    // change it. Another insert on this connection would, which is why the id is read at once and
    // under the context's lock.
    if (statement.isValid() && statement.run())
        return m_db.lastInsertRowId();
    setError(error, m_db.error(QStringLiteral("insert")));
    return std::nullopt;
}

bool HistoryStore::updateRow(qint64 rowId, const BackupSetData& values, platform::Error* error)
{
    Statement statement = m_db.prepare(kUpdate);
    bindValues(statement, values);
    // Has to match the WHERE clause of the UPDATE, after the eight attribute values.
    statement.bind(9, rowId);
    if (statement.isValid() && statement.run())
        return true;
    setError(error, m_db.error(QStringLiteral("update")));
    return false;
}

bool HistoryStore::deleteRow(qint64 rowId, platform::Error* error)
{
    Statement statement = m_db.prepare(kDelete);
    statement.bind(1, rowId);
    if (statement.isValid() && statement.run())
        return true;
    setError(error, m_db.error(QStringLiteral("delete")));
    return false;
}

bool HistoryStore::addFailedItemsColumn()
{
    // SQLite resolves column names while preparing, so an unknown column already fails here
    // without a row being read. The probe is needed because ADD COLUMN has no IF NOT EXISTS form
    // and fails on a column that is present, as it is in a newly created table.
    if (m_db.prepare(kProbeFailedItems).isValid())
        return true;
    return m_db.execute(kAddFailedItems);
}
