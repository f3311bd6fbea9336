#pragma once

#include "platform/sqlite/Database.h"
#include "platform/sqlite/Statement.h"

#include <QByteArray>
#include <QString>

#include <string_view>

// The SQLite snapshot form, in one place: a SNAPSHOT row per item (PATH,
// PATH_LENGTH, SIZE, TYPE as DSNodeType, MODIFIED_TIME, STARTED_TIME) and a
// one-row STATUS table telling whether the last save finished. The snapshot
// files (<snapshot>.db) and the backup service's remote snapshot cache
// ("remote_snap.db") are both this form; the table and column names are the
// stored files' and never change.
namespace snapshottable {

// Values of STATUS.Status.
enum Status : int {
    kStatusUnreadable = 0,  // a load found the rows unreadable
    kStatusSaved = 1,       // the last save wrote every row
    kStatusWriting = 2,     // a save began and has not finished
};

inline constexpr const char* kSnapshotTable = "SNAPSHOT";
inline constexpr const char* kPathColumn = "PATH";

// Opens the database, creating a missing file (private to the user) when `create`.
bool open(platform::sqlite::Database& db, const QString& path, bool create);
bool createTables(platform::sqlite::Database& db);

// Writes the STATUS row (replacing it, or inserting a first one).
bool writeStatus(platform::sqlite::Database& db, Status status, bool replace = true);
// True when the STATUS row says the last save finished.
bool isSaved(platform::sqlite::Database& db);

// A statement that writes (inserts or replaces) one item row, and its values
// (PATH_LENGTH is the path's length in bytes).
platform::sqlite::Statement prepareItemWriter(platform::sqlite::Database& db);
void bindItem(platform::sqlite::Statement& writer, std::string_view path, qint64 size, int type, double modified,
              double started);

// Removes every item row; the row of one path; the rows at or below a path.
bool deleteAllItems(platform::sqlite::Database& db);
bool deleteItem(platform::sqlite::Database& db, const QString& path);
bool deleteAtOrBelow(platform::sqlite::Database& db, const QString& path);

// Every item row, all columns (found by name).
platform::sqlite::Statement selectItems(platform::sqlite::Database& db);

} // namespace snapshottable
