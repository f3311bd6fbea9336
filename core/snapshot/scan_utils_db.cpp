// The SQLite snapshot form: one SNAPSHOT row per item and a one-row STATUS table telling whether
// the last save finished. Every value reaches SQL as a bound parameter.
#include "core/snapshot/DSTreeBuilder.h"
#include "core/snapshot/scan_utils.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kDatabaseSuffix = ".db";
constexpr const char* kCreateSnapshotTable =
    "CREATE TABLE IF NOT EXISTS SNAPSHOT(PATH TEXT PRIMARY KEY     NOT NULL,PATH_LENGTH            INT    NOT "
    "NULL,SIZE                   INT     NOT NULL,TYPE                   INT     NOT NULL,MODIFIED_TIME          "
    "NUMERIC,STARTED_TIME           NUMERIC );";
constexpr const char* kCreateStatusTable =
    "CREATE TABLE IF NOT EXISTS STATUS(Id INT PRIMARY KEY     NOT NULL,Date                     TEXT    NOT "
    "NULL,Status                   INT     NOT NULL);";
constexpr const char* kReplaceStatus = "INSERT OR REPLACE INTO STATUS (Id, Date, Status)VALUES(:Id,:Date,:Status);";
constexpr const char* kInsertStatus = "INSERT INTO STATUS (Id, Date, Status)VALUES(:Id,:Date,:Status);";
constexpr const char* kReplaceItem =
    "INSERT OR REPLACE INTO SNAPSHOT (PATH, PATH_LENGTH, SIZE, TYPE, MODIFIED_TIME, STARTED_TIME)VALUES(:PATH,:PATH_"
    "LENGTH,:SIZE,:TYPE,:MODIFIED_TIME,:STARTED_TIME);";
constexpr const char* kDeleteItems = "DELETE FROM SNAPSHOT";
constexpr const char* kSelectItems = "SELECT * from SNAPSHOT";
constexpr int kStatusRowId = 1;
constexpr int kStatusWriting = 2;
constexpr int kStatusSaved = 1;
constexpr int kStatusUnreadable = 0;

// Owns one prepared statement.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_statement; }
    explicit operator bool() const { return m_statement != nullptr; }
    int index(const char* parameter) const { return sqlite3_bind_parameter_index(m_statement, parameter); }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// Owns one connection.
class Database {
public:
    Database(const std::string& file, int flags) { m_status = sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr); }
    ~Database() { sqlite3_close(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isOpen() const { return m_status == SQLITE_OK; }
    sqlite3* get() const { return m_db; }
    const char* message() const { return m_db ? sqlite3_errmsg(m_db) : "out of memory"; }
    bool execute(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* m_db = nullptr;
    int m_status = SQLITE_ERROR;
};

std::string localTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %X", &local);
    return text;
}

bool writeStatus(Database& db, const char* sql, int status)
{
    Statement statement(db.get(), sql);
    if (!statement)
        return false;
    const std::string date = localTimeText();
    sqlite3_bind_int(statement.get(), statement.index(":Id"), kStatusRowId);
    sqlite3_bind_text(statement.get(), statement.index(":Date"), date.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(statement.get(), statement.index(":Status"), status);
    bool stored = true;
    if (sqlite3_step(statement.get()) != SQLITE_DONE) {
        std::fprintf(stderr, "SQL Status Insert failed. Error %s\n", db.message());
        stored = false;
    }
    if (sqlite3_reset(statement.get()) != SQLITE_OK && stored)
        std::fprintf(stderr, "SQL Status error %s\n", db.message());
    return stored;
}

class RowWriter {
public:
    explicit RowWriter(Database& db) : m_db(db), m_statement(db.get(), kReplaceItem)
    {
        if (!m_statement) {
            std::fprintf(stderr, "SQL Snapshot table prepare error: %s\n", db.message());
            return;
        }
        m_path = m_statement.index(":PATH");
        m_pathLength = m_statement.index(":PATH_LENGTH");
        m_size = m_statement.index(":SIZE");
        m_type = m_statement.index(":TYPE");
        m_modified = m_statement.index(":MODIFIED_TIME");
        m_started = m_statement.index(":STARTED_TIME");
    }

    // Writes every item below the node; false at the first row that cannot be stored.
    bool writeChildren(const DSNode* node, std::string& prefix)
    {
        if (!m_statement)
            return false;
        const size_t length = prefix.size();
        for (const DSNode* child : node->children()) {
            prefix += '/';
            prefix.append(child->name());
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
        sqlite3_stmt* statement = m_statement.get();
        sqlite3_bind_text(statement, m_path, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
        sqlite3_bind_int64(statement, m_pathLength, static_cast<sqlite3_int64>(path.size()));
        sqlite3_bind_int64(statement, m_size, node->size);
        sqlite3_bind_int64(statement, m_type, node->type);
        sqlite3_bind_double(statement, m_modified, static_cast<double>(node->mtime));
        sqlite3_bind_double(statement, m_started, static_cast<double>(node->atime));
        const bool stored = sqlite3_step(statement) == SQLITE_DONE;
        if (!stored)
            std::fprintf(stderr, "SQL Insert Step failed: %s, path: %s\n", m_db.message(), path.c_str());
        sqlite3_clear_bindings(statement);
        sqlite3_reset(statement);
        return stored;
    }

    Database& m_db;
    Statement m_statement;
    int m_path = 0, m_pathLength = 0, m_size = 0, m_type = 0, m_modified = 0, m_started = 0;
};

// Replaces every stored row by the tree's, all or nothing.
bool replaceRows(Database& db, const DSNode* root)
{
    if (!db.execute("BEGIN TRANSACTION"))
        return false;
    std::string prefix;
    // Rows of items that left the tree must not come back on the next load.
    bool written = db.execute(kDeleteItems);
    if (written) {
        RowWriter writer(db);
        written = writer.writeChildren(root, prefix);
    }
    if (written && db.execute("END TRANSACTION"))
        return true;
    db.execute("ROLLBACK TRANSACTION");
    return false;
}

struct Columns {
    int path = -1, size = -1, type = -1, modified = -1, started = -1;

    explicit Columns(sqlite3_stmt* statement)
    {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const std::string_view name = sqlite3_column_name(statement, i);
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

enum class ReadResult { Done, QueryFailed, Refused };

// Seconds of a time column; a fractional part is dropped and NULL reads as 0.
int64_t secondsAt(sqlite3_stmt* statement, int column)
{
    return static_cast<int64_t>(sqlite3_column_double(statement, column));
}

ReadResult readRows(Database& db, DSNode* root)
{
    Statement select(db.get(), kSelectItems);
    if (!select)
        return ReadResult::QueryFailed;
    const Columns columns(select.get());
    if (!columns.complete())
        return ReadResult::QueryFailed;
    DSTreeBuilder builder(root);
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = select.get();
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, columns.path));
        const std::string_view path(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(row, columns.path)));
        const sqlite3_int64 type = sqlite3_column_int64(row, columns.type);
        if (path.size() > kDSMaxItemPathLength || !DSIsSafeItemPath(path) || !DSIsStoredNodeType(type)) {
            std::fprintf(stderr, "Refusing the row of path \"%.*s\" in snapshot database.\n",
                         static_cast<int>(std::min(path.size(), kDSMaxItemPathLength)), path.data());
            return ReadResult::Refused;
        }
        builder.apply(path, sqlite3_column_int64(row, columns.size), static_cast<uint8_t>(type),
                      secondsAt(row, columns.modified), secondsAt(row, columns.started));
    }
    return step == SQLITE_DONE ? ReadResult::Done : ReadResult::QueryFailed;
}

} // namespace

bool DSNodeSaveSnapshotDBWithSHA1(const DSNode* root, const std::string& snapshotPath, int)
{
    if (!root)
        return false;
    Database db(snapshotPath + kDatabaseSuffix, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db.isOpen()) {
        std::fprintf(stderr, "Saveing Database, Can't open database: %s\n", db.message());
        return false;
    }
    db.execute(kCreateSnapshotTable);
    db.execute(kCreateStatusTable);
    writeStatus(db, kReplaceStatus, kStatusWriting);
    std::fprintf(stderr, "SQL Status 2 Inserted.\n");
    std::fprintf(stderr, " ----------- SQL Starting Save Path %s.db\n", snapshotPath.c_str());
    if (!replaceRows(db, root)) {
        std::fprintf(stderr, "SQL Save failed: %s, path: %s.db\n", db.message(), snapshotPath.c_str());
        return false;
    }
    const bool finished = writeStatus(db, kReplaceStatus, kStatusSaved);
    std::fprintf(stderr, "SQL Status 1 Inserted.\n");
    std::fprintf(stderr, " xxxxxxxxxxx SQL Finished Save Path %s.db\n", snapshotPath.c_str());
    return finished;
}

DSNodePtr DSNodeLoadSnapshotDBWithSHA1(const std::string& snapshotPath)
{
    const std::string file = snapshotPath + kDatabaseSuffix;
    struct stat status;
    if (stat(file.c_str(), &status) != 0)
        return nullptr;
    Database db(file, SQLITE_OPEN_READWRITE);
    if (!db.isOpen()) {
        std::fprintf(stderr, "Reading Database, Can't open database: %s\n", db.message());
        return nullptr;
    }
    std::fprintf(stderr, "Opened database successfully\n");
    DSNodePtr root = DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory);
    switch (readRows(db, root.get())) {
    case ReadResult::Done:
        return root;
    case ReadResult::Refused:
        return nullptr;
    case ReadResult::QueryFailed:
        break;
    }
    std::fprintf(stderr, "SQL error: %s\n", db.message());
    db.execute(kCreateStatusTable);
    writeStatus(db, kInsertStatus, kStatusUnreadable);
    std::fprintf(stderr, "SQL Status 0 Inserted.\n");
    return nullptr;
}
