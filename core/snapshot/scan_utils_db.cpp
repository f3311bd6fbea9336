// The SQLite snapshot form (see SnapshotTable.h): one SNAPSHOT row per item and a one-row STATUS
// table telling whether the last save finished. Every value reaches SQL as a bound parameter.
#include "core/snapshot/DSLog.h"
#include "core/snapshot/DSTreeBuilder.h"
#include "core/snapshot/SnapshotTable.h"
#include "core/snapshot/scan_utils.h"

#include "platform/sqlite/Transaction.h"

#include <sys/stat.h>

#include <cstdio>

using platform::sqlite::Database;
using platform::sqlite::Statement;

namespace {

constexpr const char* kDatabaseSuffix = ".db";

std::string messageOf(const Database& db)
{
    return db.message().toStdString();
}

// Stores a tree depth first through one prepared statement, so the SQL is compiled once per save
// and not once per row. The constructor can only log a failed prepare; writeChildren then reports
// it by returning false.
class RowWriter {
public:
    explicit RowWriter(Database& db) : m_db(db), m_statement(snapshottable::prepareItemWriter(db))
    {
        if (!m_statement.isValid())
            DSLog("SQL Snapshot table prepare error: %s\n", messageOf(db).c_str());
    }

    // Writes every item below the node; false at the first row that cannot be stored.
    bool writeChildren(const DSNode* node, std::string& prefix)
    {
        if (!m_statement.isValid())
            return false;
        // One string serves the whole recursion. From "" at the root, child "a" makes it "/a" and
        // its child "b" makes it "/a/b"; each level cuts it back to its own length (2, then 0)
        // before going on to the next sibling.
        const size_t length = prefix.size();
        for (const DSNode* child : node->children()) {
            prefix += '/';
            prefix.append(child->name());
            // A folder's own row goes in before those of its children, and a failed row stops the
            // descent. The result is kept in a variable so that the prefix is restored on failure
            // too.
            const bool written = writeRow(prefix, child) &&
                                 (child->type != DSNodeTypeDirectory || writeChildren(child, prefix));
            prefix.resize(length);
            if (!written)
                return false;
        }
        return true;
    }

private:
    bool writeRow(const std::string& path, const DSNode* node)
    {
        // STARTED_TIME is filled from the node's atime, and the load hands that column back in the
        // same position.
        snapshottable::bindItem(m_statement, path, node->size, node->type, static_cast<double>(node->mtime),
                                static_cast<double>(node->atime));
        const bool stored = m_statement.run();
        if (!stored)
            DSLog("SQL Insert Step failed: %s, path: %s\n", messageOf(m_db).c_str(), path.c_str());
        m_statement.clearBindings();
        return stored;
    }

    Database& m_db;
    Statement m_statement;
};

// Replaces every stored row by the tree's, all or nothing.
bool replaceRows(Database& db, const DSNode* root)
{
    // Joins the deletion and the inserts, so that a failure part way does not leave the old rows
    // gone and the new ones incomplete. It also spares SQLite a separate commit for each row.
    platform::sqlite::Transaction transaction(db);
    if (!transaction.isActive())
        return false;
    std::string prefix;
    // Rows of items that left the tree must not come back on the next load.
    if (!snapshottable::deleteAllItems(db))
        return false;
    RowWriter writer(db);
    // The commit is reached only when every row was stored; the root itself gets no row, as
    // writing starts with its children.
    return writer.writeChildren(root, prefix) && transaction.commit();
}

// Maps column names to indexes, because SELECT * yields them in the order of the stored table. An
// index of -1 means not found, while 0 is a valid column. PATH_LENGTH is not looked up, since the
// load does not use it.
struct Columns {
    int path = -1, size = -1, type = -1, modified = -1, started = -1;

    explicit Columns(const Statement& statement)
    {
        for (int i = 0; i < statement.columnCount(); ++i) {
            const std::string_view name = statement.columnName(i);
            if (name == "PATH")
                path = i;
            else if (name == "SIZE")
                size = i;
            else if (name == "TYPE")
                type = i;
            else if (name == "MODIFIED_TIME")
                modified = i;
            else if (name == "STARTED_TIME")
                started = i;
        }
    }
    bool complete() const { return path >= 0 && size >= 0 && type >= 0 && modified >= 0 && started >= 0; }
};

// Refused means that a row held unacceptable data, and the load then leaves the database alone.
// QueryFailed covers a failed prepare, a missing column or a failed step, and makes the load write
// to the STATUS table.
enum class ReadResult { Done, QueryFailed, Refused };

// Seconds of a time column; a fractional part is dropped and NULL reads as 0.
int64_t secondsAt(const Statement& row, int column)
{
    return static_cast<int64_t>(row.real(column));
}

ReadResult readRows(Database& db, DSNode* root)
{
    Statement row = snapshottable::selectItems(db);
    if (!row.isValid())
        return ReadResult::QueryFailed;
    const Columns columns(row);
    // Checked before the first step, so that no index of -1 reaches a column read.
    if (!columns.complete())
        return ReadResult::QueryFailed;
    DSTreeBuilder builder(root);
    Statement::Step step;
    while ((step = row.step()) == Statement::Step::Row) {
        const std::string_view path = row.textView(columns.path);
        const qint64 type = row.int64(columns.type);
        // The length is tested first, so an oversized path is not examined further. The type is
        // checked as a 64-bit value because the later cast to uint8_t would turn 260 into 4. One
        // bad row gives up the whole load.
        if (path.size() > kDSMaxItemPathLength || !DSIsSafeItemPath(path) || !DSIsStoredNodeType(type)) {
            DSLog("Refusing the row of path \"%.*s\" in snapshot database.\n",
                         static_cast<int>(std::min(path.size(), kDSMaxItemPathLength)), path.data());
            return ReadResult::Refused;
        }
        builder.apply(path, row.int64(columns.size), static_cast<uint8_t>(type), secondsAt(row, columns.modified),
                      secondsAt(row, columns.started));
    }
    // The loop also ends when a step fails; without this test a read broken off half way would
    // pass for a complete tree.
    return step == Statement::Step::Done ? ReadResult::Done : ReadResult::QueryFailed;
}

} // namespace

// Moves the status from 2 (writing) to 1 (saved) around the replacement of the rows. The unnamed
// int has no effect, and a null root returns before any file is opened or created.
bool DSNodeSaveSnapshotDBWithSHA1(const DSNode* root, const std::string& snapshotPath, int)
{
    if (!root)
        return false;
    Database db;
    if (!snapshottable::open(db, QString::fromStdString(snapshotPath + kDatabaseSuffix), true)) {
        DSLog("Saveing Database, Can't open database: %s\n",
                     db.lastError().message.toStdString().c_str());
        return false;
    }
    snapshottable::createTables(db);
    // Written before the transaction of replaceRows begins, so the mark outlives a save that is
    // interrupted or rolled back, and isSaved then answers false.
    if (!snapshottable::writeStatus(db, snapshottable::kStatusWriting))
        DSLog("SQL Status Insert failed. Error %s\n", messageOf(db).c_str());
    DSLog("SQL Status 2 Inserted.\n");
    DSLog(" ----------- SQL Starting Save Path %s.db\n", snapshotPath.c_str());
    if (!replaceRows(db, root)) {
        DSLog("SQL Save failed: %s, path: %s.db\n", messageOf(db).c_str(), snapshotPath.c_str());
        return false;
    }
    // When only this write fails, the new rows are already committed, yet the caller is told
    // false.
    const bool finished = snapshottable::writeStatus(db, snapshottable::kStatusSaved);
    if (!finished)
        DSLog("SQL Status Insert failed. Error %s\n", messageOf(db).c_str());
    DSLog("SQL Status 1 Inserted.\n");
    DSLog(" xxxxxxxxxxx SQL Finished Save Path %s.db\n", snapshotPath.c_str());
    return finished;
}

DSNodePtr DSNodeLoadSnapshotDBWithSHA1(const std::string& snapshotPath)
{
    const std::string file = snapshotPath + kDatabaseSuffix;
    struct stat status;
    // A snapshot that was never saved gives null without a log message. Opening with create set to
    // false likewise keeps a load from making an empty database.
    if (stat(file.c_str(), &status) != 0)
        return nullptr;
    Database db;
    if (!snapshottable::open(db, QString::fromStdString(file), false)) {
        DSLog("Reading Database, Can't open database: %s\n",
                     db.lastError().message.toStdString().c_str());
        return nullptr;
    }
    DSLog("Opened database successfully\n");
    // The root has no stored row, so it is made here with zero size and times. The STATUS row is
    // not consulted while loading; a caller who needs to know whether the last save finished has
    // to ask isSaved.
    DSNodePtr root = DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory);
    switch (readRows(db, root.get())) {
    case ReadResult::Done:
        return root;
    case ReadResult::Refused:
        return nullptr;
    case ReadResult::QueryFailed:
        break;
    }
    // Logged before the statements below, which would replace the connection's error message with
    // their own.
    DSLog("SQL error: %s\n", messageOf(db).c_str());
    // The tables may be what was missing, and the status insert needs one: a database file without
    // tables leaves here with an empty SNAPSHOT table and status 0.
    snapshottable::createTables(db);
    snapshottable::writeStatus(db, snapshottable::kStatusUnreadable, false);
    DSLog("SQL Status 0 Inserted.\n");
    return nullptr;
}
