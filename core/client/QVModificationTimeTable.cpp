#include "core/client/QVModificationTimeTable.h"

#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <sqlite3.h>

#include <QList>
#include <QPair>

namespace {

const char* const kCreateTable = "CREATE TABLE IF NOT EXISTS main.mtimes (filepath VARCHAR PRIMARY KEY, mtime double)";
const char* const kSelectMtime = "SELECT mtime FROM main.mtimes WHERE filepath=?";
const char* const kInsertOrReplace = "INSERT OR REPLACE INTO main.mtimes (filepath,mtime) VALUES (?,?)";
const char* const kDeleteRow = "DELETE FROM main.mtimes WHERE filepath=?";
const char* const kPathColumn = "filepath";
const QByteArray kDeleteAtOrBelow =
    "DELETE FROM main.mtimes WHERE " + platform::paths::sqlAtOrBelow(kPathColumn, 1);
const QByteArray kSelectAtOrBelow =
    "SELECT filepath, mtime FROM main.mtimes WHERE " + platform::paths::sqlAtOrBelow(kPathColumn, 1) +
    " ORDER BY rowid";
const char* const kDeleteAll = "DELETE FROM main.mtimes";
const char* const kInMemoryDatabase = ":memory:";

// A statement that finalises itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (db && sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            QV_LOG("Cannot prepare statement: %s", sqlite3_errmsg(db));
            m_statement = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isValid() const { return m_statement != nullptr; }
    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, double value) { sqlite3_bind_double(m_statement, index, value); }
    void bind(int firstIndex, const QStringList& texts)
    {
        for (qsizetype i = 0; i < texts.size(); ++i)
            bind(firstIndex + int(i), texts[i]);
    }
    int step() { return sqlite3_step(m_statement); }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
                                 sqlite3_column_bytes(m_statement, column));
    }
    double number(int column) const { return sqlite3_column_double(m_statement, column); }

private:
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace

QVModificationTimeTable::QVModificationTimeTable(const QString& databasePath)
{
    const QByteArray file = databasePath.isEmpty() ? QByteArray(kInMemoryDatabase) : databasePath.toUtf8();
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        QV_LOG("Cannot open the modification-time database: %s", m_db ? sqlite3_errmsg(m_db) : "no memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    execute(kCreateTable);
}

QVModificationTimeTable::~QVModificationTimeTable()
{
    sqlite3_close(m_db);
}

bool QVModificationTimeTable::isOpen() const
{
    return m_db != nullptr;
}

bool QVModificationTimeTable::execute(const char* sql, const QStringList& values)
{
    Statement statement(m_db, sql);
    if (!statement.isValid())
        return false;
    statement.bind(1, values);
    return statement.step() == SQLITE_DONE;
}

void QVModificationTimeTable::insertOrReplace(const QString& path, double mtime)
{
    Statement statement(m_db, kInsertOrReplace);
    if (!statement.isValid())
        return;
    statement.bind(1, path);
    statement.bind(2, mtime);
    statement.step();
}

double QVModificationTimeTable::mtimeOfFile(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    Statement statement(m_db, kSelectMtime);
    if (!statement.isValid())
        return 0;
    statement.bind(1, path);
    return statement.step() == SQLITE_ROW ? statement.number(0) : 0;
}

void QVModificationTimeTable::setMtimeOfFile(const QString& path, double mtime)
{
    std::lock_guard lock(m_mutex);
    insertOrReplace(path, mtime);
}

void QVModificationTimeTable::deleteMTimeOfFile(const QString& path)
{
    std::lock_guard lock(m_mutex);
    execute(kDeleteAtOrBelow.constData(), platform::paths::sqlAtOrBelowValues(path));
}

void QVModificationTimeTable::updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    {
        Statement file(m_db, kSelectMtime);
        if (!file.isValid())
            return;
        file.bind(1, oldPath);
        if (file.step() == SQLITE_ROW) {
            const double mtime = file.number(0);
            execute(kDeleteRow, {oldPath});
            insertOrReplace(newPath, mtime);
            return;
        }
    }
    // A folder: every row at or below it moves, read first, then rewritten.
    QList<QPair<QString, double>> rows;
    {
        Statement below(m_db, kSelectAtOrBelow.constData());
        if (!below.isValid())
            return;
        below.bind(1, platform::paths::sqlAtOrBelowValues(oldPath));
        while (below.step() == SQLITE_ROW)
            rows.append({below.text(0), below.number(1)});
    }
    execute("BEGIN");
    for (const auto& [oldFilePath, mtime] : rows) {
        execute(kDeleteRow, {oldFilePath});
        insertOrReplace(newPath + oldFilePath.mid(oldPath.size()), mtime);
    }
    execute("COMMIT");
}

void QVModificationTimeTable::truncateMTimeTable()
{
    std::lock_guard lock(m_mutex);
    execute(kDeleteAll);
}
