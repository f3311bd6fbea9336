/*
 * Holds the SQL of the snapshot form and runs it on a database that the caller passes in, keeping
 * no state between calls. After open, createTables must have run once on a new file, or the other
 * statements have no table to work on. Item rows are written by preparing one writer and then
 * calling bindItem and run for each row. No function here starts a transaction, so a caller whose
 * changes must stand or fall together has to open one around them.
 */
#include "core/snapshot/SnapshotTable.h"

#include "platform/paths/PathContainment.h"

#include <ctime>

namespace snapshottable {

namespace {

constexpr const char* kCreateSnapshotTable =
    "CREATE TABLE IF NOT EXISTS SNAPSHOT(PATH TEXT PRIMARY KEY     NOT NULL,PATH_LENGTH            INT    NOT "
    "NULL,SIZE                   INT     NOT NULL,TYPE                   INT     NOT NULL,MODIFIED_TIME          "
    "NUMERIC,STARTED_TIME           NUMERIC );";
constexpr const char* kCreateStatusTable =
    "CREATE TABLE IF NOT EXISTS STATUS(Id INT PRIMARY KEY     NOT NULL,Date                     TEXT    NOT "
    "NULL,Status                   INT     NOT NULL);";
// Id is the primary key and is bound to 1 each time, so replacing keeps the table at one row.
constexpr const char* kReplaceStatus = "INSERT OR REPLACE INTO STATUS (Id, Date, Status)VALUES(:Id,:Date,:Status);";
// Without OR REPLACE the insert fails on the primary key when row 1 exists, and the stored status
// stays as it was.
constexpr const char* kInsertStatus = "INSERT INTO STATUS (Id, Date, Status)VALUES(:Id,:Date,:Status);";
constexpr const char* kSelectSavedStatus = "SELECT * FROM STATUS WHERE Status = 1";
constexpr const char* kReplaceItem =
    "INSERT OR REPLACE INTO SNAPSHOT (PATH, PATH_LENGTH, SIZE, TYPE, MODIFIED_TIME, STARTED_TIME)VALUES(:PATH,:PATH_"
    "LENGTH,:SIZE,:TYPE,:MODIFIED_TIME,:STARTED_TIME);";
constexpr const char* kDeleteItems = "DELETE FROM SNAPSHOT";
constexpr const char* kDeleteItem = "DELETE FROM SNAPSHOT WHERE PATH = ?1;";
constexpr const char* kSelectItems = "SELECT * from SNAPSHOT";
constexpr int kStatusRowId = 1;

QByteArray localTimeText()
{
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local struct, whereas localtime would share one static buffer between
    // threads.
    std::tm local {};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %X", &local);
    return text;
}

} // namespace

bool open(platform::sqlite::Database& db, const QString& path, bool create)
{
    return db.open(path, {.create = create});
}

bool createTables(platform::sqlite::Database& db)
{
    // Tables that already exist are left untouched, so success does not prove that they have the
    // expected columns.
    return db.execute(kCreateSnapshotTable) && db.execute(kCreateStatusTable);
}

bool writeStatus(platform::sqlite::Database& db, Status status, bool replace)
{
    platform::sqlite::Statement statement = db.prepare(replace ? kReplaceStatus : kInsertStatus);
    if (!statement.isValid())
        return false;
    statement.bind(statement.parameterIndex(":Id"), kStatusRowId);
    statement.bind(statement.parameterIndex(":Date"), std::string_view(localTimeText().constData()));
    statement.bind(statement.parameterIndex(":Status"), int(status));
    return statement.run();
}

bool isSaved(platform::sqlite::Database& db)
{
    // The literal 1 in the query must stay equal to kStatusSaved. A missing STATUS table, an empty
    // one and any other status all answer false.
    platform::sqlite::Statement statement = db.prepare(kSelectSavedStatus);
    return statement.isValid() && statement.step() == platform::sqlite::Statement::Step::Row;
}

platform::sqlite::Statement prepareItemWriter(platform::sqlite::Database& db)
{
    return db.prepare(kReplaceItem);
}

void bindItem(platform::sqlite::Statement& writer, std::string_view path, qint64 size, int type, double modified,
              double started)
{
    // Named parameters are numbered in the order they appear in kReplaceItem.
    writer.bind(1, path);
    // The length counts bytes, not characters: "/a/é" in UTF-8 is stored as 5.
    writer.bind(2, qint64(path.size()));
    writer.bind(3, size);
    writer.bind(4, type);
    writer.bind(5, modified);
    writer.bind(6, started);
}

bool deleteAllItems(platform::sqlite::Database& db)
{
    return db.execute(kDeleteItems);
}

bool deleteItem(platform::sqlite::Database& db, const QString& path)
{
    // Matches the exact path only; when it names a folder, the rows below it stay.
    platform::sqlite::Statement statement = db.prepare(kDeleteItem);
    statement.bind(1, path);
    return statement.isValid() && statement.run();
}

bool deleteAtOrBelow(platform::sqlite::Database& db, const QString& path)
{
    // Only the constant table and column names are joined into the SQL text. The path goes in as
    // bound values, and the 1 given here must match the first index used in the bind call below.
    const QByteArray sql =
        QByteArray("DELETE FROM ") + kSnapshotTable + " WHERE " + platform::paths::sqlAtOrBelow(kPathColumn, 1);
    platform::sqlite::Statement statement = db.prepare(sql.constData());
    statement.bind(1, platform::paths::sqlAtOrBelowValues(path));
    return statement.isValid() && statement.run();
}

platform::sqlite::Statement selectItems(platform::sqlite::Database& db)
{
    return db.prepare(kSelectItems);
}

} // namespace snapshottable
