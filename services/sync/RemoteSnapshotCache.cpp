#include "services/sync/RemoteSnapshotCache.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <chrono>

namespace {

const QString kSyncSnapshotType = QStringLiteral("sync");
constexpr std::chrono::milliseconds kBusyTimeout{5000};
constexpr int kCursorRowId = 1;
constexpr const char* kSelectCompleteStatus = "SELECT Status FROM STATUS WHERE Status = 1 LIMIT 1";
constexpr const char* kCreateCursorTable =
    "CREATE TABLE IF NOT EXISTS CURSOR(Id INT PRIMARY KEY NOT NULL, Cursor INT NOT NULL)";
constexpr const char* kSelectCursor = "SELECT Cursor FROM CURSOR WHERE Id = ?1";
constexpr const char* kReplaceCursor = "INSERT OR REPLACE INTO CURSOR(Id, Cursor) VALUES (?1, ?2)";
constexpr const char* kDeleteCursor = "DELETE FROM CURSOR";
const QByteArray kDeleteAtOrBelow = "DELETE FROM SNAPSHOT WHERE " + platform::paths::sqlAtOrBelow("PATH", 1);
constexpr const char* kReplaceRow =
    "INSERT OR REPLACE INTO SNAPSHOT(PATH, PATH_LENGTH, SIZE, TYPE, MODIFIED_TIME, STARTED_TIME) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// One open database: a busy time-out for the engine's concurrent loads, an
// open transaction rolled back on every way out that did not commit.
class Database {
public:
    explicit Database(const QString& path)
    {
        const int flags = SQLITE_OPEN_READWRITE;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            QV_LOG("The snapshot cache cannot be opened: %s", m_db ? sqlite3_errmsg(m_db) : "out of memory");
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_busy_timeout(m_db, int(kBusyTimeout.count()));
    }
    ~Database()
    {
        if (m_inTransaction)
            execute("ROLLBACK");
        sqlite3_close_v2(m_db);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }
    bool execute(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        QV_LOG("SQL error %s", sqlite3_errmsg(m_db));
        return false;
    }
    bool begin() { return m_inTransaction = execute("BEGIN IMMEDIATE"); }
    bool commit()
    {
        if (!execute("COMMIT"))
            return false;
        m_inTransaction = false;
        return true;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_inTransaction = false;
};

class Statement {
public:
    Statement(const Database& db, const char* sql)
    {
        if (sqlite3_prepare_v2(db.handle(), sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            QV_LOG("SQL error %s", sqlite3_errmsg(db.handle()));
            m_statement = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isPrepared() const { return m_statement != nullptr; }
    sqlite3_stmt* handle() const { return m_statement; }
    void bindText(int index, const QByteArray& utf8)
    {
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // Runs the statement once more from the start; true when it completed.
    bool run()
    {
        const int result = sqlite3_step(m_statement);
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        return result == SQLITE_DONE;
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// Writes the rows of a node and everything below it.
class RowWriter {
public:
    explicit RowWriter(const Database& db) : m_statement(db, kReplaceRow) {}

    bool writeTree(const QByteArray& path, const DSNode* node)
    {
        if (!writeRow(path, node))
            return false;
        if (!node->isDirectory())
            return true;
        const QByteArray prefix = path == "/" ? QByteArray() : path;
        for (const DSNode* child : node->children()) {
            const std::string_view name = child->name();
            if (!writeTree(prefix + '/' + QByteArray(name.data(), qsizetype(name.size())), child))
                return false;
        }
        return true;
    }

    bool writeRow(const QByteArray& path, const DSNode* node)
    {
        // The root is the tree itself, never a row.
        if (path == "/")
            return true;
        if (!m_statement.isPrepared())
            return false;
        sqlite3_stmt* statement = m_statement.handle();
        m_statement.bindText(1, path);
        sqlite3_bind_int64(statement, 2, path.size());
        sqlite3_bind_int64(statement, 3, node->size);
        sqlite3_bind_int64(statement, 4, node->type);
        sqlite3_bind_double(statement, 5, double(node->mtime));
        sqlite3_bind_double(statement, 6, double(node->atime));
        return m_statement.run();
    }

private:
    Statement m_statement;
};

bool storeCursor(const Database& db, qint32 cursor)
{
    Statement statement(db, kReplaceCursor);
    if (!statement.isPrepared())
        return false;
    sqlite3_bind_int(statement.handle(), 1, kCursorRowId);
    sqlite3_bind_int(statement.handle(), 2, cursor);
    return statement.run();
}

bool removeAtOrBelow(const Database& db, const QString& path)
{
    Statement statement(db, kDeleteAtOrBelow.constData());
    if (!statement.isPrepared())
        return false;
    const QStringList values = platform::paths::sqlAtOrBelowValues(path);
    for (qsizetype i = 0; i < values.size(); ++i)
        statement.bindText(int(i) + 1, values[i].toUtf8());
    return statement.run();
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The path's rows as the snapshot has them now: its subtree, and its parents
// (a move may have made them, a change their times).
bool rewritePath(const Database& db, RowWriter& writer, const DirSnapshot& snapshot, const QString& path)
{
    if (!removeAtOrBelow(db, path))
        return false;
    if (const DSNode* node = snapshot.nodeAtFullpath(path); node && !writer.writeTree(path.toUtf8(), node))
        return false;
    for (QString parent = parentOf(path); parent != QStringLiteral("/"); parent = parentOf(parent)) {
        if (const DSNode* folder = snapshot.nodeAtFullpath(parent); folder && !writer.writeRow(parent.toUtf8(), folder))
            return false;
    }
    return true;
}

} // namespace

RemoteSnapshotCache::RemoteSnapshotCache(QString snapshotPath) : m_snapshotPath(std::move(snapshotPath)) {}

bool RemoteSnapshotCache::isRemoteSnapshotMigrated() const
{
    if (!QFileInfo::exists(databasePath()))
        return false;
    Database db(databasePath());
    if (!db.isOpen())
        return false;
    Statement statement(db, kSelectCompleteStatus);
    if (!statement.isPrepared() || sqlite3_step(statement.handle()) != SQLITE_ROW)
        return false;
    QV_LOG("Migration completed already");
    return true;
}

qint32 RemoteSnapshotCache::cursor() const
{
    if (!isRemoteSnapshotMigrated())
        return 0;
    Database db(databasePath());
    if (!db.isOpen() || !db.execute(kCreateCursorTable))
        return 0;
    Statement statement(db, kSelectCursor);
    if (!statement.isPrepared())
        return 0;
    sqlite3_bind_int(statement.handle(), 1, kCursorRowId);
    return sqlite3_step(statement.handle()) == SQLITE_ROW ? sqlite3_column_int(statement.handle(), 0) : 0;
}

bool RemoteSnapshotCache::forgetCursor() const
{
    if (!QFileInfo::exists(databasePath()))
        return true;
    Database db(databasePath());
    return db.isOpen() && db.execute(kCreateCursorTable) && db.execute(kDeleteCursor);
}

bool RemoteSnapshotCache::replaceAll(const DirSnapshot& snapshot, qint32 cursor)
{
    // Rows newer than a stored cursor would make a restart replay changes on
    // top of themselves: the old cursor goes before the rows change.
    if (!forgetCursor()) {
        QV_LOG("The cached snapshot's cursor could not be cleared");
        return false;
    }
    if (!snapshot.writeToFile(m_snapshotPath, kSyncSnapshotType)) {
        QV_LOG("The remote snapshot could not be written to %s", qPrintable(databasePath()));
        return false;
    }
    QFile::setPermissions(databasePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Database db(databasePath());
    return db.isOpen() && db.execute(kCreateCursorTable) && storeCursor(db, cursor);
}

bool RemoteSnapshotCache::applyChanges(const DirSnapshot& snapshot, const QStringList& changedPaths, qint32 cursor)
{
    if (!isRemoteSnapshotMigrated())
        return false;
    Database db(databasePath());
    if (!db.isOpen() || !db.execute(kCreateCursorTable) || !db.begin())
        return false;
    RowWriter writer(db);
    for (const QString& path : changedPaths) {
        if (!rewritePath(db, writer, snapshot, path)) {
            QV_LOG("The cached rows of %s could not be written", qPrintable(path));
            return false;
        }
    }
    return storeCursor(db, cursor) && db.commit();
}
