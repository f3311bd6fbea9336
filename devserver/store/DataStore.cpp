/*
 * Sets up the data folder and the SQLite schema inside it, and maps random ids to content file
 * paths. The constructor makes the folders first, then opens the database, then brings the schema
 * up to date, and each step relies on the one before. Finished contents and unfinished uploads sit
 * in separate folders but are named by the same kind of id, which the versions and uploads tables
 * store in their blob columns. Those rows decide which files still count when orphans are cleared
 * away.
 */
#include "devserver/store/DataStore.h"

#include <openssl/rand.h>

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace devserver {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDatabaseName = "devserver.sqlite";
constexpr const char* kBlobFolder = "blobs";
constexpr const char* kPartialFolder = "partial";
constexpr int kIdBytes = 16;
// Cursors start above 1, the cursor of an account without changes, so that a
// client holding that cursor still receives the first change.
constexpr int kFirstCursorSeed = 1;

// Each statement tolerates an existing table or index, so the script runs at every start. Deleting
// an item takes its versions along through ON DELETE CASCADE, which works only because Database
// switches foreign keys on. AUTOINCREMENT keeps a change cursor from being given out twice, even
// after rows are deleted.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY, username TEXT UNIQUE NOT NULL, salt BLOB NOT NULL, hash BLOB NOT NULL,
  iterations INTEGER NOT NULL, quota INTEGER NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
  hash BLOB PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id), created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS items(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id), path TEXT NOT NULL,
  type INTEGER NOT NULL, size INTEGER NOT NULL, mtime REAL NOT NULL, ctime INTEGER NOT NULL,
  link_target TEXT, trash_origin TEXT, deleted_mark INTEGER NOT NULL DEFAULT 0,
  UNIQUE(account_id, path));
CREATE TABLE IF NOT EXISTS versions(
  id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  blob TEXT NOT NULL, size INTEGER NOT NULL, mtime REAL NOT NULL, created INTEGER NOT NULL,
  md5 TEXT NOT NULL, sha1 TEXT NOT NULL, upload_id TEXT);
CREATE INDEX IF NOT EXISTS versions_item ON versions(item_id, id);
CREATE TABLE IF NOT EXISTS uploads(
  account_id INTEGER NOT NULL REFERENCES accounts(id), path TEXT NOT NULL, blob TEXT NOT NULL,
  received INTEGER NOT NULL, gzipped INTEGER NOT NULL, upload_id TEXT, PRIMARY KEY(account_id, path));
CREATE TABLE IF NOT EXISTS changes(
  cursor INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL REFERENCES accounts(id),
  type TEXT NOT NULL, path TEXT NOT NULL, additional_path TEXT,
  directory INTEGER NOT NULL, symlink INTEGER NOT NULL, mtime REAL NOT NULL, size INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS changes_account ON changes(account_id, cursor);
CREATE TABLE IF NOT EXISTS devices(
  account_id INTEGER NOT NULL REFERENCES accounts(id), uuid TEXT NOT NULL, registered INTEGER NOT NULL,
  PRIMARY KEY(account_id, uuid));
CREATE TABLE IF NOT EXISTS tasks(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id), uuid TEXT NOT NULL,
  task_name TEXT NOT NULL, task_args TEXT);
CREATE TABLE IF NOT EXISTS records(
  id INTEGER PRIMARY KEY, kind TEXT NOT NULL, account_id INTEGER, uuid TEXT, body TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS records_kind ON records(kind, id);
CREATE TABLE IF NOT EXISTS shares(
  account_id INTEGER NOT NULL REFERENCES accounts(id), item_id INTEGER NOT NULL, token TEXT UNIQUE NOT NULL,
  PRIMARY KEY(account_id, item_id));
CREATE TABLE IF NOT EXISTS notifications(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id), kind TEXT NOT NULL,
  path TEXT NOT NULL, created INTEGER NOT NULL);
)sql";

// create_directories leaves the mode to the process umask, so the mode is set afterwards. This
// also tightens a folder that already existed; parents created on the way keep their default mode.
void makePrivateFolder(const fs::path& path)
{
    fs::create_directories(path);
    ::chmod(path.c_str(), 0700);
}

} // namespace

DataStore::DataStore(const std::string& folder) : m_folder(folder)
{
    makePrivateFolder(m_folder);
    makePrivateFolder(fs::path(m_folder) / kBlobFolder);
    makePrivateFolder(fs::path(m_folder) / kPartialFolder);
    // SQLite creates a missing database file but not a missing folder, so this has to follow the
    // folder creation.
    m_db = std::make_unique<Database>((fs::path(m_folder) / kDatabaseName).string());
    createSchema();
}

// Runs as one transaction, so a failure halfway leaves the earlier schema intact. The order
// matters: the tables must exist before columns are added, and sqlite_sequence exists only once a
// table with AUTOINCREMENT has been created.
void DataStore::createSchema()
{
    Database::Transaction transaction(*m_db);
    m_db->exec(kSchema);
    // Data folders made before uploads carried their client's identifier.
    addColumnIfMissing("versions", "upload_id", "TEXT");
    addColumnIfMissing("uploads", "upload_id", "TEXT");
    // The base schema lacks this column and the next, so new databases get them here too. SQLite
    // accepts a NOT NULL column on a filled table only with a non-null default; existing accounts
    // thus become 1 here and NULL in used_figure.
    addColumnIfMissing("accounts", "active", "INTEGER NOT NULL DEFAULT 1");
    addColumnIfMissing("accounts", "used_figure", "INTEGER");
    // SQLite hands out seq + 1, so a seed of 1 makes 2 the first cursor. The WHERE clause keeps a
    // later start from resetting a counter that has already advanced.
    m_db->run("INSERT INTO sqlite_sequence(name, seq) SELECT 'changes', ?1 "
              "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'changes')",
        kFirstCursorSeed);
    transaction.commit();
}

// Table, column and declaration are pasted into the SQL, since identifiers cannot be bound as
// parameters. Pass only fixed text from the code, never input.
void DataStore::addColumnIfMissing(const char* table, const char* column, const char* declaration)
{
    auto columns = m_db->query(std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?1", column);
    if (!columns.step())
        m_db->exec((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + declaration).c_str());
}

std::string DataStore::blobPath(const std::string& id) const
{
    return (fs::path(m_folder) / kBlobFolder / id).string();
}

std::string DataStore::partialPath(const std::string& id) const
{
    return (fs::path(m_folder) / kPartialFolder / id).string();
}

// Turns 16 random bytes into 32 hex digits, high half first: byte 0xA7 gives "a7". The result has
// no separators or dots, so it can be joined to a folder as a plain file name. A failing generator
// throws rather than yielding a predictable id.
std::string DataStore::newId()
{
    unsigned char bytes[kIdBytes];
    if (RAND_bytes(bytes, kIdBytes) != 1)
        throw std::runtime_error("no random bytes");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char byte : bytes) {
        id += kHex[byte >> 4];
        id += kHex[byte & 0xf];
    }
    return id;
}

// Looks up each file name in both tables, whichever folder it lies in. A content file is in place
// before its version row is committed, so running this beside a commit could delete a file about
// to be referenced.
void DataStore::removeOrphanFiles()
{
    for (const char* folder : {kBlobFolder, kPartialFolder}) {
        for (const auto& entry : fs::directory_iterator(fs::path(m_folder) / folder)) {
            const std::string id = entry.path().filename().string();
            auto used = m_db->query("SELECT 1 FROM versions WHERE blob = ?1 UNION ALL "
                                    "SELECT 1 FROM uploads WHERE blob = ?1",
                id);
            if (!used.step())
                fs::remove(entry.path());
        }
    }
}

} // namespace devserver
