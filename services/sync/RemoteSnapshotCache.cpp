/*
 * Reads and writes the cached tree of the server in SQLite, turning snapshot nodes or single items
 * into rows. No connection is kept between calls: a method opens the database for itself, and the
 * only state held in memory is the completed uploads and ended fetches waiting to be written.
 * Methods that change rows write that held state first, on its own connection, and only then take
 * their own write lock. A change list, a delete or a move runs in one transaction, while a full
 * write is ordered so that the cursor is stored last.
 */
#include "services/sync/RemoteSnapshotCache.h"

#include "services/common/RemoteSnapshotDatabase.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/snapshot/SnapshotTable.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/Statement.h"
#include "platform/sqlite/Transaction.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace {

using platform::sqlite::Database;
using platform::sqlite::Statement;
using platform::sqlite::Transaction;

const QString kSyncSnapshotType = QStringLiteral("sync");
// Marks the tree itself: it gets no row, and the walk up through parent folders stops here.
const QString kRoot = QStringLiteral("/");
// The engine may be loading the cache while a change list is written.
constexpr std::chrono::milliseconds kBusyTimeout{5000};
// The cursor table uses this one Id, so INSERT OR REPLACE overwrites the stored cursor instead of
// adding a second row.
constexpr int kCursorRowId = 1;
constexpr const char* kCreateCursorTable =
    "CREATE TABLE IF NOT EXISTS CURSOR(Id INT PRIMARY KEY NOT NULL, Cursor INT NOT NULL)";
constexpr const char* kSelectCursor = "SELECT Cursor FROM CURSOR WHERE Id = ?1";
constexpr const char* kReplaceCursor = "INSERT OR REPLACE INTO CURSOR(Id, Cursor) VALUES (?1, ?2)";
constexpr const char* kDeleteCursor = "DELETE FROM CURSOR";
// Seq is left out of the insert, so SQLite numbers the rows as they come; reading by Seq gives the
// moves back in the order they were stored.
constexpr const char* kCreateTrashMovesTable =
    "CREATE TABLE IF NOT EXISTS TRASH_MOVES_MADE_HERE(Seq INTEGER PRIMARY KEY, OldPath TEXT NOT NULL, "
    "NewPath TEXT NOT NULL)";
constexpr const char* kSelectTrashMoves = "SELECT OldPath, NewPath FROM TRASH_MOVES_MADE_HERE ORDER BY Seq";
constexpr const char* kDeleteTrashMoves = "DELETE FROM TRASH_MOVES_MADE_HERE";
constexpr const char* kInsertTrashMove = "INSERT INTO TRASH_MOVES_MADE_HERE(OldPath, NewPath) VALUES (?1, ?2)";

constexpr const char* kCreateFetchesDueTable = "CREATE TABLE IF NOT EXISTS FETCHES_DUE(Path TEXT PRIMARY KEY NOT NULL)";
constexpr const char* kSelectFetchesDue = "SELECT Path FROM FETCHES_DUE ORDER BY Path";
// A path that is already due stays as its one row, so two lists asking for the same file do not
// fail the transaction.
constexpr const char* kInsertFetchDue = "INSERT OR IGNORE INTO FETCHES_DUE(Path) VALUES (?1)";
constexpr const char* kDeleteFetchDue = "DELETE FROM FETCHES_DUE WHERE Path = ?1";

// The existing cache, with its cursor table, its table of moves into the
// trash made here and its table of fetches due.
bool openCache(Database& db, const QString& path)
{
    // Neither check may create the file: an empty database made by a mere read would stand where
    // no cache was. The timeout lets a short lock by another connection pass.
    if (!QFileInfo::exists(path) || !db.open(path, {.create = false, .busyTimeout = kBusyTimeout}))
        return false;
    // Run at each opening, so a database that holds only the snapshot's own tables gains these
    // three before a statement is prepared against them.
    return db.execute(kCreateCursorTable) && db.execute(kCreateTrashMovesTable) && db.execute(kCreateFetchesDueTable);
}

// Runs the statement once for each path.
bool runForEach(Database& db, const char* sql, const QStringList& paths)
{
    // Nothing to do counts as success, so callers can chain this call with && without testing for
    // an empty list.
    if (paths.isEmpty())
        return true;
    Statement statement = db.prepare(sql);
    for (const QString& path : paths) {
        if (!statement.isValid())
            return false;
        statement.bind(1, path);
        if (!statement.run())
            return false;
    }
    return true;
}

// The snapshot's moves into the trash whose entries have not come yet, in
// place of the stored ones: written with the rows those moves changed.
bool storeTrashMoves(Database& db, const DirSnapshot& snapshot)
{
    // Clearing and refilling belong together: a caller that runs this inside a transaction must
    // not commit after false, or the stored moves would be partly gone.
    if (!db.execute(kDeleteTrashMoves))
        return false;
    Statement insert = db.prepare(kInsertTrashMove);
    for (const auto& [oldPath, newPath] : snapshot.trashMovesMadeHere()) {
        if (!insert.isValid())
            return false;
        insert.bind(1, oldPath);
        insert.bind(2, newPath);
        if (!insert.run())
            return false;
    }
    return true;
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
    // The statement is prepared once and bound anew for each row, so the writer must not outlive
    // the database it was made from.
    explicit RowWriter(Database& db) : m_statement(snapshottable::prepareItemWriter(db)) {}

    // Goes depth first, a folder's row before those of its children, and stops at the first row
    // that fails.
    bool writeTree(const QByteArray& path, const DSNode* node)
    {
        if (!writeRow(path, node))
            return false;
        if (!node->isDirectory())
            return true;
        // The root's own slash is dropped, since the loop adds one: child "a" of "/" becomes "/a",
        // not "//a", and child "b" of "/a" becomes "/a/b".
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
        // Success rather than failure, so that writeTree goes on to the root's children.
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

// The path's length as a reader counts it (user-perceived characters).
qint64 characterCount(const QString& path)
{
    // Counts graphemes, not UTF-16 units: an "e" followed by a combining accent is two units but
    // adds one. "/ab" gives 3.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, path);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

double secondsOf(const QVariantMap& attributes)
{
    // Milliseconds become seconds with their fraction kept, 1500 ms giving 1.5; a missing or
    // invalid date gives 0.
    const QDateTime modified = attributes.value(NSFileModificationDate).toDateTime();
    return modified.isValid() ? double(modified.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

// A row held in memory between reading and writing, so that a move can change its path and keep
// the other values.
struct StoredRow {
    QString path;
    qint64 size = 0;
    int type = DSNodeTypeUnknown;
    double modified = 0;
    double started = 0;
};

// An empty list means that no row matched, nullopt that the read failed; a move must tell them
// apart before it deletes anything.
std::optional<std::vector<StoredRow>> rowsAtOrBelow(Database& db, const QString& path)
{
    // The column order here fixes the indexes 0 to 4 read below. Only constant names and the match
    // expression are joined into the text; the path itself is bound.
    const QByteArray sql = QByteArray("SELECT PATH, SIZE, TYPE, MODIFIED_TIME, STARTED_TIME FROM ")
                           + snapshottable::kSnapshotTable + " WHERE "
                           + platform::paths::sqlAtOrBelow(snapshottable::kPathColumn, 1);
    Statement statement = db.prepare(sql.constData());
    if (!statement.isValid())
        return std::nullopt;
    statement.bind(1, platform::paths::sqlAtOrBelowValues(path));
    std::vector<StoredRow> rows;
    Statement::Step step;
    while ((step = statement.step()) == Statement::Step::Row)
        rows.push_back({statement.text(0), statement.int64(1), int(statement.int64(2)), statement.real(3),
                        statement.real(4)});
    // The loop also ends on an error. A partial list is refused, because the move would delete all
    // the old rows and write back only those read.
    if (step != Statement::Step::Done)
        return std::nullopt;
    return rows;
}

bool writeStoredRow(Statement& writer, const StoredRow& row)
{
    const QByteArray path = row.path.toUtf8();
    snapshottable::bindItem(writer, std::string_view(path.constData(), size_t(path.size())), row.size, row.type,
                            row.modified, row.started);
    // Bound after bindItem, so this count is what parameter 2 holds when the row is written. It is
    // computed from the row's present path, which a move has just changed.
    writer.bind(2, characterCount(row.path));
    return writer.run();
}

QString parentOf(const QString& path)
{
    // "/a/b" has its last slash at 2 and gives "/a"; "/a" has it at 0 and gives the root, as does
    // text without a slash.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? kRoot : path.left(slash);
}

// The path's rows as the snapshot has them now: its subtree, and its parents
// (a move may have made them, a change their times).
bool rewritePath(Database& db, RowWriter& writer, const DirSnapshot& snapshot, const QString& path)
{
    // Deleting first removes rows of items that have left the subtree. When the snapshot has no
    // node at the path, nothing is written back, which is how a deletion reaches the cache.
    if (!snapshottable::deleteAtOrBelow(db, path))
        return false;
    if (const DSNode* node = snapshot.nodeAtFullpath(path); node && !writer.writeTree(path.toUtf8(), node))
        return false;
    // Parents get their own row only, not their subtrees: for "/a/b/c" these are "/a/b" and then
    // "/a". A parent the snapshot does not hold is skipped.
    for (QString parent = parentOf(path); parent != kRoot; parent = parentOf(parent)) {
        if (const DSNode* folder = snapshot.nodeAtFullpath(parent); folder && !writer.writeRow(parent.toUtf8(), folder))
            return false;
    }
    return true;
}

} // namespace

RemoteSnapshotCache::RemoteSnapshotCache(QString snapshotPath) : m_snapshotPath(std::move(snapshotPath)) {}

RemoteSnapshotCache::~RemoteSnapshotCache() { flushHeldRows(); }

// The cursor, change lists and single row changes depend on this answer; it opens and closes a
// connection of its own before theirs is opened.
bool RemoteSnapshotCache::isRemoteSnapshotMigrated() const
{
    Database db;
    if (!QFileInfo::exists(databasePath()))
        return false;
    // A cache another connection holds for a moment is still a cache: taken
    // for none, it would be fetched and written again whole.
    if (!db.open(databasePath(), {.create = false, .busyTimeout = kBusyTimeout}) || !snapshottable::isSaved(db)) {
        QV_LOG("The cached snapshot is not complete: %s", qPrintable(db.message()));
        return false;
    }
    QV_LOG("Migration completed already");
    return true;
}

qint32 RemoteSnapshotCache::cursor() const
{
    Database db;
    // 0 stands for an incomplete cache, a failed read and a missing row alike, so a caller cannot
    // tell these cases apart.
    if (!isRemoteSnapshotMigrated() || !openCache(db, databasePath()))
        return 0;
    Statement statement = db.prepare(kSelectCursor);
    if (!statement.isValid())
        return 0;
    statement.bind(1, kCursorRowId);
    return statement.step() == Statement::Step::Row ? qint32(statement.int64(0)) : 0;
}

DirSnapshot::TrashMoves RemoteSnapshotCache::trashMovesMadeHere() const
{
    Database db;
    if (!openCache(db, databasePath()))
        return {};
    Statement statement = db.prepare(kSelectTrashMoves);
    DirSnapshot::TrashMoves moves;
    while (statement.isValid() && statement.step() == Statement::Step::Row)
        moves.append({statement.text(0), statement.text(1)});
    return moves;
}

bool RemoteSnapshotCache::forgetCursor() const
{
    Database db;
    // Without a database there is no cursor to forget, which counts as success and lets the first
    // full write go ahead.
    return !QFileInfo::exists(databasePath()) || (openCache(db, databasePath()) && db.execute(kDeleteCursor));
}

bool RemoteSnapshotCache::replaceAll(const DirSnapshot& snapshot, qint32 cursor)
{
    // Rows held from before must go in now: flushed after the full write, they would lay older
    // values over the new tree.
    flushHeldRows();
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
    // The cursor comes last, after the tree and the moves. If an earlier step fails, the cache is
    // left without a cursor, not with one that vouches for unfinished rows.
    return openCache(db, databasePath()) && storeTrashMoves(db, snapshot) && storeCursor(db, cursor);
}

bool RemoteSnapshotCache::applyChanges(const DirSnapshot& snapshot, const QStringList& changedPaths, qint32 cursor,
                                       const QStringList& fetchesDue)
{
    // Must come before the transaction below: the flush uses another connection and would wait for
    // the lock this one holds.
    flushHeldRows();
    Database db;
    if (!isRemoteSnapshotMigrated())
        return false;
    if (!openCache(db, databasePath())) {
        QV_LOG("The cached snapshot could not be opened for a change list: %s", qPrintable(db.message()));
        return false;
    }
    // Takes the write lock at once, so any wait for another connection happens here, before the
    // first row is changed.
    Transaction transaction(db, Transaction::Kind::Immediate);
    if (!transaction.isActive()) {
        QV_LOG("The cached snapshot could not be locked for a change list: %s", qPrintable(db.message()));
        return false;
    }
    RowWriter writer(db);
    // Overlapping paths such as "/a" and "/a/b" only repeat work, since both are rewritten from
    // the same snapshot. An early return leaves the transaction uncommitted.
    for (const QString& path : changedPaths) {
        if (!rewritePath(db, writer, snapshot, path)) {
            QV_LOG("The cached rows of %s could not be written: %s", qPrintable(path), qPrintable(db.message()));
            return false;
        }
    }
    if (runForEach(db, kInsertFetchDue, fetchesDue) && storeTrashMoves(db, snapshot) && storeCursor(db, cursor)
        && transaction.commit())
        return true;
    QV_LOG("The change list's fetches due, moves or cursor could not be written: %s", qPrintable(db.message()));
    return false;
}

// Shows the table as stored: a fetch that ended but is still held in memory stays listed until the
// next flush.
QStringList RemoteSnapshotCache::fetchesDue() const
{
    Database db;
    if (!openCache(db, databasePath()))
        return {};
    Statement statement = db.prepare(kSelectFetchesDue);
    QStringList paths;
    while (statement.isValid() && statement.step() == Statement::Step::Row)
        paths << statement.text(0);
    return paths;
}

bool RemoteSnapshotCache::addFetchesDue(const QStringList& paths)
{
    if (paths.isEmpty())
        return true;
    // Ended fetches held so far go first: the list that makes a file due again has the last word.
    flushHeldRows();
    Database db;
    if (!openCache(db, databasePath()))
        return false;
    Transaction transaction(db, Transaction::Kind::Immediate);
    return transaction.isActive() && runForEach(db, kInsertFetchDue, paths) && transaction.commit();
}

void RemoteSnapshotCache::fetchEnded(const QString& path)
{
    m_endedFetches << path;
    // Uploads and ended fetches are counted apart, but whichever reaches the limit first flushes
    // both.
    if (std::size_t(m_endedFetches.size()) >= kHeldRowsLimit)
        flushHeldRows();
}

// Opens the cache for a change of rows, but only a cache that a full write
// completed: rows added to a half-written one would look like a whole tree.
bool RemoteSnapshotCache::openForRowChange(Database& db) const
{
    return isRemoteSnapshotMigrated() && openCache(db, databasePath());
}

void RemoteSnapshotCache::writeItemRow(const QString& path, const QVariantMap& attributes)
{
    // The same path may be held twice; rows are written in this order, so the later attributes are
    // the ones that remain.
    m_heldRows.push_back({path, attributes});
    if (m_heldRows.size() >= kHeldRowsLimit)
        flushHeldRows();
}

void RemoteSnapshotCache::flushHeldRows()
{
    if (!hasHeldRows())
        return;
    // Both lists are emptied before anything can fail, so a failed write is not tried again. A
    // fetch whose end is lost this way stays due in the table.
    const std::vector<HeldRow> held = std::exchange(m_heldRows, {});
    const QStringList endedFetches = std::exchange(m_endedFetches, {});
    Database db;
    if (!openForRowChange(db))
        return;
    Transaction transaction(db, Transaction::Kind::Immediate);
    Statement writer = snapshottable::prepareItemWriter(db);
    // Ended fetches leave the table in the same transaction as the rows, so either both changes
    // are stored or neither is.
    bool written = transaction.isActive() && writer.isValid() && runForEach(db, kDeleteFetchDue, endedFetches);
    for (std::size_t i = 0; written && i < held.size(); ++i) {
        const QVariantMap& attributes = held[i].attributes;
        // The snapshot's attributes carry no creation time.
        written = writeStoredRow(writer, {held[i].path, attributes.value(NSFileSize).toLongLong(),
                                          RemoteSnapshotDatabase::itemTypeOf(attributes), secondsOf(attributes), 0});
    }
    if (!written || !transaction.commit()) {
        QV_LOG("SQL Insert failed. Error %s", qPrintable(db.message()));
        return;
    }
    // The test also guards front() and back(), which need at least one row: a flush may have
    // carried ended fetches only.
    if (!held.empty())
        QV_LOG("SQL Insert completed: %zu rows, %s ... %s", held.size(), qPrintable(held.front().path),
               qPrintable(held.back().path));
}

// A file has no rows below it; a folder's go with it, even where the snapshot no longer knows it was one.
bool RemoteSnapshotCache::deleteItemRows(const QString& path)
{
    // A held row for this path, written after the delete, would bring the item back.
    flushHeldRows();
    Database db;
    if (!openForRowChange(db))
        return false;
    Transaction transaction(db, Transaction::Kind::Immediate);
    if (!transaction.isActive() || !snapshottable::deleteAtOrBelow(db, path) || !transaction.commit()) {
        QV_LOG("SQL DELETE failed. Error %s", qPrintable(db.message()));
        return false;
    }
    QV_LOG("SQL DELETE completed path: %s", qPrintable(path));
    return true;
}

bool RemoteSnapshotCache::moveItemRows(const QString& from, const QString& to, const DirSnapshot* snapshot)
{
    flushHeldRows();
    Database db;
    if (!openForRowChange(db))
        return false;
    Transaction transaction(db, Transaction::Kind::Immediate);
    // The rows are read into memory before either delete, because the deletes below remove them
    // from the table.
    const std::optional<std::vector<StoredRow>> rows = transaction.isActive() ? rowsAtOrBelow(db, from) : std::nullopt;
    // Whatever stood at the destination is replaced, as the move replaced it on the server.
    bool moved = rows && snapshottable::deleteAtOrBelow(db, from) && snapshottable::deleteAtOrBelow(db, to);
    Statement writer = snapshottable::prepareItemWriter(db);
    for (std::size_t i = 0; moved && rows && i < rows->size(); ++i) {
        StoredRow row = (*rows)[i];
        // Only the leading part changes: moving "/a" to "/b/c" turns "/a/x.txt" into "/b/c/x.txt",
        // and the row "/a" itself, with nothing left after the prefix, into "/b/c".
        row.path = to + row.path.mid(from.size());
        moved = writer.isValid() && writeStoredRow(writer, row);
    }
    // An item without rows still gets here: the destination is cleared, nothing is written, and
    // the move counts as done. A null snapshot skips the stored trash moves.
    if (!moved || (snapshot && !storeTrashMoves(db, *snapshot)) || !transaction.commit()) {
        QV_LOG("The cached rows of %s could not move to %s: %s", qPrintable(from), qPrintable(to), qPrintable(db.message()));
        return false;
    }
    return true;
}
