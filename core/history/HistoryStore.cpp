#include "core/history/HistoryStore.h"

#include <QFile>

#include <sqlite3.h>

namespace {

// Long enough for the other process to finish any write it has begun.
constexpr int kBusyTimeoutMilliseconds = 10000;
const QString kSQLiteDomain = QStringLiteral("SQLite");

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
    " backupset_completed_date INTEGER)";
const char* const kCreatePathIndex = "CREATE INDEX IF NOT EXISTS BackupSetPath ON BackupSet(backupset_path)";
const char* const kSelectColumns =
    "SELECT id, backupset_session_id, backupset_path, added_or_modified, diffsize,"
    " total_scanned_files, total_scanned_size, backupset_completed_date FROM BackupSet"
    " WHERE (?1 = 0 OR backupset_path IS ?2) AND (?3 = 0 OR backupset_completed_date IS ?4)"
    " ORDER BY id";
const char* const kInsert =
    "INSERT INTO BackupSet (backupset_session_id, backupset_path, added_or_modified, diffsize,"
    " total_scanned_files, total_scanned_size, backupset_completed_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
const char* const kUpdate =
    "UPDATE BackupSet SET backupset_session_id = ?1, backupset_path = ?2, added_or_modified = ?3,"
    " diffsize = ?4, total_scanned_files = ?5, total_scanned_size = ?6, backupset_completed_date = ?7"
    " WHERE id = ?8";
const char* const kDelete = "DELETE FROM BackupSet WHERE id = ?1";

// A prepared statement, finalized with the object.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isValid() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

    void bindText(int index, const QString& text)
    {
        if (text.isNull()) {
            sqlite3_bind_null(m_statement, index);
            return;
        }
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bindDate(int index, const QDateTime& date)
    {
        if (date.isValid())
            sqlite3_bind_int64(m_statement, index, date.toMSecsSinceEpoch());
        else
            sqlite3_bind_null(m_statement, index);
    }
    void bindValues(const BackupSetData& values)
    {
        bindText(1, values.backupset_session_id());
        bindText(2, values.backupset_path());
        sqlite3_bind_int64(m_statement, 3, values.added_or_modified());
        sqlite3_bind_int64(m_statement, 4, values.diffsize());
        sqlite3_bind_int64(m_statement, 5, values.total_scanned_files());
        sqlite3_bind_int64(m_statement, 6, values.total_scanned_size());
        bindDate(7, values.backupset_completed_date());
    }

    QString text(int column) const
    {
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
            return {};
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
    }
    QDateTime date(int column) const
    {
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
            return {};
        return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(m_statement, column), Qt::UTC);
    }
    HistoryStore::Row row() const
    {
        HistoryStore::Row row;
        row.rowId = sqlite3_column_int64(m_statement, 0);
        row.values.setBackupset_session_id(text(1));
        row.values.setBackupset_path(text(2));
        row.values.setAdded_or_modified(sqlite3_column_int64(m_statement, 3));
        row.values.setDiffsize(sqlite3_column_int64(m_statement, 4));
        row.values.setTotal_scanned_files(sqlite3_column_int64(m_statement, 5));
        row.values.setTotal_scanned_size(sqlite3_column_int64(m_statement, 6));
        row.values.setBackupset_completed_date(date(7));
        return row;
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

void setError(platform::Error* error, const platform::Error& value)
{
    if (error)
        *error = value;
}

} // namespace

HistoryStore::~HistoryStore()
{
    sqlite3_close_v2(m_db);
}

bool HistoryStore::open(const QString& filePath)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int result = sqlite3_open_v2(QFile::encodeName(filePath).constData(), &db, flags, nullptr);
    m_db = db;
    if (result == SQLITE_OK) {
        sqlite3_busy_timeout(m_db, kBusyTimeoutMilliseconds);
        // WAL lets the main application read while the backup service writes.
        if (execute("PRAGMA journal_mode=WAL", &m_openError) && execute(kCreateTable, &m_openError)
            && execute(kCreatePathIndex, &m_openError))
            return true;
    } else {
        m_openError = sqliteError(QStringLiteral("open ") + filePath);
    }
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    return false;
}

std::optional<QList<HistoryStore::Row>> HistoryStore::select(const Filter& filter, platform::Error* error)
{
    Statement statement(m_db, kSelectColumns);
    if (!statement.isValid()) {
        setError(error, sqliteError(QStringLiteral("select")));
        return std::nullopt;
    }
    // "IS" compares exactly, an unset value with unset ones only.
    sqlite3_bind_int(statement.get(), 1, filter.path.has_value());
    statement.bindText(2, filter.path.value_or(QString()));
    sqlite3_bind_int(statement.get(), 3, filter.completedDate.has_value());
    statement.bindDate(4, filter.completedDate.value_or(QDateTime()));
    QList<Row> rows;
    int result;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW)
        rows << statement.row();
    if (result != SQLITE_DONE) {
        setError(error, sqliteError(QStringLiteral("select")));
        return std::nullopt;
    }
    return rows;
}

bool HistoryStore::begin(platform::Error* error)
{
    // Takes the write lock at once, so the busy time-out covers waiting for
    // the other process instead of failing half-way.
    return execute("BEGIN IMMEDIATE", error);
}

bool HistoryStore::commit(platform::Error* error)
{
    return execute("COMMIT", error);
}

void HistoryStore::rollback()
{
    execute("ROLLBACK", nullptr);
}

std::optional<qint64> HistoryStore::insertRow(const BackupSetData& values, platform::Error* error)
{
    Statement statement(m_db, kInsert);
    if (statement.isValid()) {
        statement.bindValues(values);
        if (sqlite3_step(statement.get()) == SQLITE_DONE)
            return sqlite3_last_insert_rowid(m_db);
    }
    setError(error, sqliteError(QStringLiteral("insert")));
    return std::nullopt;
}

bool HistoryStore::updateRow(qint64 rowId, const BackupSetData& values, platform::Error* error)
{
    Statement statement(m_db, kUpdate);
    if (statement.isValid()) {
        statement.bindValues(values);
        sqlite3_bind_int64(statement.get(), 8, rowId);
        if (sqlite3_step(statement.get()) == SQLITE_DONE)
            return true;
    }
    setError(error, sqliteError(QStringLiteral("update")));
    return false;
}

bool HistoryStore::deleteRow(qint64 rowId, platform::Error* error)
{
    Statement statement(m_db, kDelete);
    if (statement.isValid()) {
        sqlite3_bind_int64(statement.get(), 1, rowId);
        if (sqlite3_step(statement.get()) == SQLITE_DONE)
            return true;
    }
    setError(error, sqliteError(QStringLiteral("delete")));
    return false;
}

bool HistoryStore::execute(const char* sql, platform::Error* error)
{
    if (!m_db) {
        setError(error, platform::Error(kSQLiteDomain, SQLITE_MISUSE, QStringLiteral("the store is not open")));
        return false;
    }
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    setError(error, sqliteError(QString::fromLatin1(sql)));
    return false;
}

platform::Error HistoryStore::sqliteError(const QString& what) const
{
    if (!m_db)
        return platform::Error(kSQLiteDomain, SQLITE_CANTOPEN, what + QStringLiteral(": the store is not open"));
    return platform::Error(kSQLiteDomain, sqlite3_extended_errcode(m_db),
                           what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
}
