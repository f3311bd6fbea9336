/*
 * Keeps the rows of an SQLite snapshot table in step with items that were synced, created or
 * deleted. updateSnapshotTable() is the way in: it filters by operation type, collects the item's
 * attributes and goes on to writeRow() or removeRows(). Each of these opens its own connection and
 * works in one transaction, so nothing but the database path is kept between calls. The Connection
 * and Statement wrappers let the methods return early, since leaving the scope finalizes the
 * statement and closes the database.
 */
#include "services/backup/RemoteSnapshotDatabase.h"

#include "services/backup/LocalFileAttributes.h"

#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

constexpr const char* kSelectCompleteStatus = "SELECT * FROM STATUS WHERE Status = 1";
// SQLite numbers the named parameters in the order they first appear, so :PATH is 1 and
// :STARTED_TIME is 6. writeRow() binds by these numbers, so a change of order here must be made
// there too.
constexpr const char* kInsertRow =
    "INSERT OR REPLACE INTO SNAPSHOT(PATH, PATH_LENGTH, SIZE, TYPE, MODIFIED_TIME, STARTED_TIME) "
    "VALUES (:PATH,:PATH_LENGTH,:SIZE,:TYPE,:MODIFIED_TIME,:STARTED_TIME);";
constexpr const char* kDeleteRow = "DELETE FROM SNAPSHOT WHERE PATH = ?1;";
const QByteArray kDeleteAtOrBelow = "DELETE FROM SNAPSHOT WHERE " + platform::paths::sqlAtOrBelow("PATH", 1) + ";";

// One open database, closed (and an open transaction rolled back) on every way out.
class Connection {
public:
    explicit Connection(const QString& path)
    {
        // Opened without the create flag: a missing database is an error here and does not leave a
        // new, empty file behind.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            QV_LOG("SQL error %s", m_db ? sqlite3_errmsg(m_db) : "out of memory");
            // SQLite usually hands out a handle even when opening fails, and it carries the error
            // text, so it is closed after the text is logged. Clearing the pointer is what makes
            // isOpen() answer false.
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    // Does nothing for a null handle. In the methods below the statements are declared after the
    // connection, so they are finalized before it closes.
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }
    const char* error() const { return sqlite3_errmsg(m_db); }
    bool execute(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        QV_LOG("SQL error %s", error());
        return false;
    }

private:
    sqlite3* m_db = nullptr;
};

class Statement {
public:
    Statement(const Connection& connection, const char* sql)
    {
        // A failed prepare leaves the handle null. Callers ask isPrepared() before they bind or
        // step.
        sqlite3_prepare_v2(connection.handle(), sql, -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isPrepared() const { return m_statement != nullptr; }
    sqlite3_stmt* handle() const { return m_statement; }
    void bindText(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // The length is in bytes, not characters. SQLITE_TRANSIENT makes SQLite take its own copy,
        // which it needs because utf8 is gone when this method returns.
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

double secondsOf(const QVariant& date)
{
    // The fraction is kept: 1500 milliseconds give 1.5. A missing or invalid date gives 0.0.
    const QDateTime time = date.toDateTime();
    return time.isValid() ? double(time.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

// Steps a prepared statement to its end; false (logged with `failure`) when it fails.
bool runToDone(const Connection& connection, Statement& statement, const char* failure)
{
    // The statements run here return no rows, so any result but SQLITE_DONE, even a row, counts as
    // failure.
    if (sqlite3_step(statement.handle()) != SQLITE_DONE) {
        QV_LOG("%s%s", failure, connection.error());
        return false;
    }
    if (sqlite3_reset(statement.handle()) != SQLITE_OK) {
        QV_LOG("SQL error %s", connection.error());
        return false;
    }
    return true;
}

} // namespace

RemoteSnapshotDatabase::RemoteSnapshotDatabase(QString databasePath) : m_databasePath(std::move(databasePath)) {}

RemoteSnapshotDatabase::ItemType RemoteSnapshotDatabase::itemTypeOf(const std::optional<QVariantMap>& attributes)
{
    if (!attributes)
        return kOtherType;
    const QString type = attributes->value(NSFileType).toString();
    if (type == NSFileTypeDirectory)
        return kFolder;
    if (type == NSFileTypeRegular)
        return kRegularFile;
    if (type == NSFileTypeSymbolicLink)
        return kSymbolicLink;
    return kOtherType;
}

bool RemoteSnapshotDatabase::remoteSnapshotMigrated() const
{
    // Checked first so that a database that is simply not there gives false without an SQL error
    // in the log.
    if (!QFileInfo::exists(m_databasePath))
        return false;
    Connection connection(m_databasePath);
    if (!connection.isOpen())
        return false;
    Statement statement(connection, kSelectCompleteStatus);
    if (!statement.isPrepared() || sqlite3_step(statement.handle()) != SQLITE_ROW)
        return false;
    QV_LOG("Migration completed already");
    return true;
}

void RemoteSnapshotDatabase::updateSnapshotTable(const QString& path, int type,
                                                 const SnapshotAttributes& snapshotAttributes)
{
    // Other operation types leave the table as it is; a rename, for instance, returns here.
    if (type != QVSyncOperation::kTypeSync && type != QVSyncOperation::kTypeCreateDirectory
        && type != QVSyncOperation::kTypeDelete)
        return;
    // A deleted item has normally left the disk by now, so the callback is what can still tell
    // that it was a folder. Without its answer the type is kOtherType, and removeRows() deletes
    // just the row of the path itself.
    std::optional<QVariantMap> attributes = localAttributesOfItemAtPath(path);
    if (!attributes) {
        QV_LOG("File attribute error from path: %s", qPrintable(path));
        attributes = snapshotAttributes ? snapshotAttributes(path) : std::nullopt;
    }
    if (type == QVSyncOperation::kTypeDelete)
        removeRows(path, itemTypeOf(attributes));
    else
        writeRow(path, attributes);
}

void RemoteSnapshotDatabase::writeRow(const QString& path, const std::optional<QVariantMap>& attributes) const
{
    Connection connection(m_databasePath);
    if (!connection.isOpen() || !connection.execute("BEGIN TRANSACTION"))
        return;
    Statement statement(connection, kInsertRow);
    if (statement.isPrepared()) {
        // Without attributes the row is still written, with size 0, type kOtherType and both times
        // 0.0.
        const QVariantMap values = attributes.value_or(QVariantMap());
        statement.bindText(1, path);
        // The length counts UTF-16 units, not the bytes bound above: "é" as one code point counts
        // 1 here but takes two bytes as UTF-8.
        sqlite3_bind_int(statement.handle(), 2, int(path.size()));
        sqlite3_bind_int64(statement.handle(), 3, values.value(NSFileSize).toLongLong());
        sqlite3_bind_int(statement.handle(), 4, itemTypeOf(attributes));
        sqlite3_bind_double(statement.handle(), 5, secondsOf(values.value(NSFileModificationDate)));
        sqlite3_bind_double(statement.handle(), 6, secondsOf(values.value(NSFileCreationDate)));
        if (!runToDone(connection, statement, "SQL Insert failed. Error "))
            return;
    }
    if (connection.execute("END TRANSACTION"))
        QV_LOG("SQL Insert completed path: %s", qPrintable(path));
}

void RemoteSnapshotDatabase::removeRows(const QString& path, ItemType type) const
{
    QV_LOG("Removing Backup Path %s type %d", qPrintable(path), int(type));
    Connection connection(m_databasePath);
    if (!connection.isOpen() || !connection.execute("BEGIN TRANSACTION"))
        return;
    {
        Statement own(connection, kDeleteRow);
        if (own.isPrepared()) {
            own.bindText(1, path);
            if (!runToDone(connection, own, "SQL DELETE failed. Error "))
                return;
        }
    }
    // Runs in the same transaction as the delete above, so when this one fails the folder's own
    // row comes back as well.
    if (type == kFolder) {
        QV_LOG("Removing Folder %s with %s", qPrintable(path), kDeleteAtOrBelow.constData());
        Statement beneath(connection, kDeleteAtOrBelow.constData());
        if (beneath.isPrepared()) {
            // The list starts at 0 and SQLite parameters at 1, so values[0] goes to parameter 1,
            // the number kDeleteAtOrBelow was built to start from.
            const QStringList values = platform::paths::sqlAtOrBelowValues(path);
            for (qsizetype i = 0; i < values.size(); ++i)
                beneath.bindText(int(i) + 1, values[i]);
            if (!runToDone(connection, beneath, "SQL DELETE failed. Error "))
                return;
        }
    }
    if (connection.execute("END TRANSACTION"))
        QV_LOG("SQL DELETE completed path: %s", qPrintable(path));
}
