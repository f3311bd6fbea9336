#include "services/sync/RemoteSnapshotCache.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/SnapshotTable.h"
#include "platform/log/Log.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/Statement.h"
#include "platform/sqlite/Transaction.h"

#include <QFileInfo>

#include <chrono>

namespace {

using platform::sqlite::Database;
using platform::sqlite::Statement;
using platform::sqlite::Transaction;

const QString kSyncSnapshotType = QStringLiteral("sync");
const QString kRoot = QStringLiteral("/");
// The engine may be loading the cache while a change list is written.
constexpr std::chrono::milliseconds kBusyTimeout{5000};
constexpr int kCursorRowId = 1;
constexpr const char* kCreateCursorTable =
    "CREATE TABLE IF NOT EXISTS CURSOR(Id INT PRIMARY KEY NOT NULL, Cursor INT NOT NULL)";
constexpr const char* kSelectCursor = "SELECT Cursor FROM CURSOR WHERE Id = ?1";
constexpr const char* kReplaceCursor = "INSERT OR REPLACE INTO CURSOR(Id, Cursor) VALUES (?1, ?2)";
constexpr const char* kDeleteCursor = "DELETE FROM CURSOR";

// The existing cache, with its cursor table.
bool openCache(Database& db, const QString& path)
{
    if (!QFileInfo::exists(path) || !db.open(path, {.create = false, .busyTimeout = kBusyTimeout}))
        return false;
    return db.execute(kCreateCursorTable);
}

bool storeCursor(Database& db, qint32 cursor)
{
    Statement statement = db.prepare(kReplaceCursor);
    if (!statement.isValid())
        return false;
    statement.bind(1, kCursorRowId);
    statement.bind(2, cursor);
    return statement.run();
}

// Writes the rows of a node and everything below it (the root is the tree itself, never a row).
class RowWriter {
public:
    explicit RowWriter(Database& db) : m_statement(snapshottable::prepareItemWriter(db)) {}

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
        if (path == "/")
            return true;
        if (!m_statement.isValid())
            return false;
        snapshottable::bindItem(m_statement, std::string_view(path.constData(), size_t(path.size())), node->size,
                                node->type, double(node->mtime), double(node->atime));
        return m_statement.run();
    }

private:
    Statement m_statement;
};

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? kRoot : path.left(slash);
}

// The path's rows as the snapshot has them now: its subtree, and its parents
// (a move may have made them, a change their times).
bool rewritePath(Database& db, RowWriter& writer, const DirSnapshot& snapshot, const QString& path)
{
    if (!snapshottable::deleteAtOrBelow(db, path))
        return false;
    if (const DSNode* node = snapshot.nodeAtFullpath(path); node && !writer.writeTree(path.toUtf8(), node))
        return false;
    for (QString parent = parentOf(path); parent != kRoot; parent = parentOf(parent)) {
        if (const DSNode* folder = snapshot.nodeAtFullpath(parent); folder && !writer.writeRow(parent.toUtf8(), folder))
            return false;
    }
    return true;
}

} // namespace

RemoteSnapshotCache::RemoteSnapshotCache(QString snapshotPath) : m_snapshotPath(std::move(snapshotPath)) {}

bool RemoteSnapshotCache::isRemoteSnapshotMigrated() const
{
    Database db;
    if (!QFileInfo::exists(databasePath()) || !snapshottable::open(db, databasePath(), false)
        || !snapshottable::isSaved(db))
        return false;
    QV_LOG("Migration completed already");
    return true;
}

qint32 RemoteSnapshotCache::cursor() const
{
    Database db;
    if (!isRemoteSnapshotMigrated() || !openCache(db, databasePath()))
        return 0;
    Statement statement = db.prepare(kSelectCursor);
    if (!statement.isValid())
        return 0;
    statement.bind(1, kCursorRowId);
    return statement.step() == Statement::Step::Row ? qint32(statement.int64(0)) : 0;
}

bool RemoteSnapshotCache::forgetCursor() const
{
    Database db;
    return !QFileInfo::exists(databasePath()) || (openCache(db, databasePath()) && db.execute(kDeleteCursor));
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
    Database db;
    return openCache(db, databasePath()) && storeCursor(db, cursor);
}

bool RemoteSnapshotCache::applyChanges(const DirSnapshot& snapshot, const QStringList& changedPaths, qint32 cursor)
{
    Database db;
    if (!isRemoteSnapshotMigrated() || !openCache(db, databasePath()))
        return false;
    Transaction transaction(db, Transaction::Kind::Immediate);
    if (!transaction.isActive())
        return false;
    RowWriter writer(db);
    for (const QString& path : changedPaths) {
        if (!rewritePath(db, writer, snapshot, path)) {
            QV_LOG("The cached rows of %s could not be written: %s", qPrintable(path), qPrintable(db.message()));
            return false;
        }
    }
    return storeCursor(db, cursor) && transaction.commit();
}
