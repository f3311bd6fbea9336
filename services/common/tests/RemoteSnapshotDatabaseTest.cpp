/*
 * Runs the snapshot cache against a real SQLite file in a temporary home. Fixture helpers create
 * the tables and seed rows with raw SQL, the object under test changes them, and snapshotRows()
 * reads the file back over a separate connection. Expected rows therefore show only what has
 * reached the file, which is how the last tests tell held changes from written ones. Each expected
 * string is path, type and size.
 */
#include "services/common/RemoteSnapshotDatabase.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/testsupport/TemporaryHome.h"
#include "services/common/tests/SnapshotRows.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace {

// A cache database as the snapshot writer leaves it, with rows for paths.
class SnapshotDatabaseTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are built, so the database object already exists when its
    // tables are created.
    void SetUp() override
    {
        // PATH is the primary key, so there is at most one row per path. SQLite compares it
        // case-sensitively by default, so "/a/b/c" and "/A/B/c" can both be stored.
        execute("CREATE TABLE SNAPSHOT(PATH TEXT PRIMARY KEY NOT NULL,PATH_LENGTH INT NOT NULL,SIZE INT NOT NULL,"
                "TYPE INT NOT NULL,MODIFIED_TIME NUMERIC,STARTED_TIME NUMERIC);"
                "CREATE TABLE STATUS(Id INT PRIMARY KEY NOT NULL,Date TEXT NOT NULL,Status INT NOT NULL);");
    }

    // Each call opens and closes its own connection, so the change is committed before the object
    // under test or snapshotRows() looks at the file. The return type must stay void because
    // ASSERT_EQ returns without a value.
    void execute(const QString& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK) << qPrintable(sql);
        sqlite3_close(db);
    }

    // Seeds rows of type 2 and size 0, so "/a/b" reads back as "/a/b 2 0". PATH_LENGTH is 1
    // whatever the path, so the expected deletions hold without a true length in that column.
    void addRows(const QStringList& paths)
    {
        // Each path is taken by value because replace() edits it in place. Doubling the quotes
        // keeps the literal whole: /a/it's is written as '/a/it''s'.
        for (QString p : paths)
            execute(QStringLiteral("INSERT INTO SNAPSHOT VALUES('%1', 1, 0, 2, 0, 0);").arg(p.replace("'", "''")));
    }

    QStringList rows() { return snapshotRows(path); }

    // A lookup that answers "folder" for whatever path it is asked about; rows written from it get
    // type 1.
    static RemoteSnapshotDatabase::SnapshotAttributes folderInSnapshot()
    {
        return [](const QString&) { return std::optional<QVariantMap>(QVariantMap{{NSFileType, NSFileTypeDirectory}}); };
    }

    // The order of these members matters: each initializer uses the one above it, and destruction
    // in reverse ends the database object before the temporary home goes.
    platform::testing::TemporaryHome home;
    QString path = home.filePath("remote_snap.db");
    RemoteSnapshotDatabase database{path};
};

} // namespace

// The snapshot has forgotten a deleted item's kind by the time its row goes: no lookup is made.
TEST_F(SnapshotDatabaseTest, DeleteTakesTheRowAndWholeComponentsBeneathWhateverTheKind)
{
    // "/a/bc", "/a/b_x" and "/a/b%/x" share the text "/a/b" but not the whole component, so they
    // must stay. "/A/B/c" would be caught by a match that ignores case, as SQLite's LIKE does by
    // default.
    addRows({"/a/b", "/a/b/c", "/a/b/c/d", "/a/bc", "/a/b_x", "/A/B/c", "/a/b%/x"});
    database.updateSnapshotTable("/a/b", QVSyncOperation::kTypeDelete, [](const QString&) -> std::optional<QVariantMap> {
        ADD_FAILURE() << "a delete needs no kind";
        return std::nullopt;
    });
    // Rows sort by byte value: "A" comes before "a", and "%" before "_" before "c".
    EXPECT_EQ(rows(), (QStringList{"/A/B/c 2 0", "/a/b%/x 2 0", "/a/b_x 2 0", "/a/bc 2 0"}));
}

TEST_F(SnapshotDatabaseTest, RowsOfAKnownKindAndOfAFolderEmptiedInPlace)
{
    addRows({"/a/b", "/a/b/c", "/a/b/c/d", "/a/bc", "/f", "/f/x", "/fx"});
    // The caller's kind decides, whatever is on the local disk at that path.
    database.removeRows("/a/b", DSNodeTypeDirectory);
    // Emptying a folder takes "/f/x" but leaves the row of "/f" itself, and "/fx" is no child of
    // it.
    database.removeRowsBeneath("/f");
    EXPECT_EQ(rows(), (QStringList{"/a/bc 2 0", "/f 2 0", "/fx 2 0"}));
    database.removeRows("/f", DSNodeTypeFile);
    EXPECT_EQ(rows(), (QStringList{"/a/bc 2 0", "/fx 2 0"}));
}

TEST_F(SnapshotDatabaseTest, QuotesInNamesAreOrdinaryCharacters)
{
    // Pasted raw into a quoted SQL literal, the last path would add a condition that is true for
    // every row. The three rows left after its deletion show that it was matched as plain text.
    addRows({"/a/it's", "/a/it's/x", "/a/other", "/a/x' OR '1'='1"});
    database.updateSnapshotTable("/a/x' OR '1'='1", QVSyncOperation::kTypeDelete, {});
    EXPECT_EQ(rows(), (QStringList{"/a/it's 2 0", "/a/it's/x 2 0", "/a/other 2 0"}));
    database.updateSnapshotTable("/a/it's", QVSyncOperation::kTypeDelete, {});
    EXPECT_EQ(rows(), (QStringList{"/a/other 2 0"}));
}

// Covers the sources of a row's type and size: a local file gives type 2 and its length, a folder
// known only to the snapshot gives type 1, and an item known to neither gives 255 and 0.
TEST_F(SnapshotDatabaseTest, WrittenRowsComeFromTheLocalItemOrElseTheSnapshot)
{
    const QString local = home.filePath("it's here.txt");
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    database.updateSnapshotTable(local, QVSyncOperation::kTypeSync, {});
    database.updateSnapshotTable("/gone/dir", QVSyncOperation::kTypeCreateDirectory, folderInSnapshot());
    database.updateSnapshotTable("/gone/unknown", QVSyncOperation::kTypeSync, {});
    database.updateSnapshotTable("/ignored", 7, {});
    // Operation 7 has left no row for "/ignored". The local path is expected last, which relies on
    // the temporary home sorting after "/gone", as a path under "/tmp" does.
    EXPECT_EQ(rows(), (QStringList{"/gone/dir 1 0", "/gone/unknown 255 0", local + " 2 5"}));
    // Writing again replaces the row.
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Five bytes of "hello" plus these two make the size 7 expected below.
    file.write("!!");
    file.close();
    database.updateSnapshotTable(local, QVSyncOperation::kTypeSync, {});
    EXPECT_TRUE(rows().contains(local + " 2 7"));
}

// Without a status row, or with status 2, the migration counts as incomplete; status 1 completes
// it.
TEST_F(SnapshotDatabaseTest, MigrationIsCompleteOnlyWithAFinishedStatusRow)
{
    EXPECT_FALSE(database.remoteSnapshotMigrated());
    execute("INSERT INTO STATUS VALUES(1, 'now', 2);");
    EXPECT_FALSE(database.remoteSnapshotMigrated());
    execute("UPDATE STATUS SET Status = 1;");
    EXPECT_TRUE(database.remoteSnapshotMigrated());
    EXPECT_FALSE(RemoteSnapshotDatabase(home.filePath("missing.db")).remoteSnapshotMigrated());
    // Asking about a missing database must not create it, which a plain sqlite3_open() would do.
    EXPECT_FALSE(QFile::exists(home.filePath("missing.db")));
}

// Held row changes reach the file in the order they came, a batch at a time,
// whatever the batch size: a folder deleted after rows beneath it were
// written takes them along, and one written again afterwards comes back.
TEST_F(SnapshotDatabaseTest, HeldRowChangesAreWrittenInOrderABatchAtATime)
{
    struct Case {
        int rowsPerTransaction;
        QStringList beforeFlush;
    };
    const QStringList written{"/gone/a 1 0", "/gone/b 1 0"};
    // There are five changes below. With a batch of 1 each is written at once. With 2, the first
    // four go out in pairs, leaving only "/gone/b", while the last "/gone/a" is still held. With
    // 100 nothing is written before flush().
    const Case cases[] = {
        {1, written},
        {2, {"/gone/b 1 0"}},
        {100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowsPerTransaction);
        // The cases share one file, so each starts from an empty table.
        execute("DELETE FROM SNAPSHOT;");
        RemoteSnapshotDatabase batched(path);
        batched.setRowsPerTransaction(c.rowsPerTransaction);
        batched.updateSnapshotTable("/gone/a", QVSyncOperation::kTypeCreateDirectory, folderInSnapshot());
        batched.updateSnapshotTable("/gone/a/x", QVSyncOperation::kTypeSync, {});
        batched.updateSnapshotTable("/gone/a", QVSyncOperation::kTypeDelete, folderInSnapshot());
        batched.updateSnapshotTable("/gone/b", QVSyncOperation::kTypeCreateDirectory, folderInSnapshot());
        batched.updateSnapshotTable("/gone/a", QVSyncOperation::kTypeCreateDirectory, folderInSnapshot());
        EXPECT_EQ(rows(), c.beforeFlush);
        batched.flush();
        // The batch size no longer shows after flush(): "/gone/a" is back, and "/gone/a/x" went
        // with the folder's deletion.
        EXPECT_EQ(rows(), written);
        EXPECT_FALSE(batched.hasHeldRows());
    }
}

// Held rows are not dropped: a smaller batch size writes them, and so does
// the end of the database object.
TEST_F(SnapshotDatabaseTest, HeldRowsAreWrittenWhenTheBatchShrinksOrTheObjectEnds)
{
    {
        RemoteSnapshotDatabase batched(path);
        batched.setRowsPerTransaction(100);
        batched.updateSnapshotTable("/gone/a", QVSyncOperation::kTypeSync, {});
        batched.updateSnapshotTable("/gone/b", QVSyncOperation::kTypeSync, {});
        // Two rows are held, so lowering the limit to 2 fills the batch and writes them without a
        // flush(). The next row is alone in its batch and stays held until the scope ends.
        batched.setRowsPerTransaction(2);
        EXPECT_EQ(rows(), (QStringList{"/gone/a 255 0", "/gone/b 255 0"}));
        batched.updateSnapshotTable("/gone/c", QVSyncOperation::kTypeSync, {});
        EXPECT_TRUE(batched.hasHeldRows());
    }
    EXPECT_EQ(rows(), (QStringList{"/gone/a 255 0", "/gone/b 255 0", "/gone/c 255 0"}));
}
