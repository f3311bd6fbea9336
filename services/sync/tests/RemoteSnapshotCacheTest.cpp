/*
 * Runs a RemoteSnapshotCache against a real SQLite database in a temporary directory and checks
 * that rows, cursor and due fetches change together or not at all. Each test starts from the
 * fixture's tree, stored with cursor 10, changes it through the cache and reads the rows back by
 * database path, which shows what is written and not what is still held. Failures are provoked
 * with SQL run beside the cache: triggers that abort an insert, or an altered status.
 */
#include "services/sync/RemoteSnapshotCache.h"

#include "services/common/tests/SnapshotRows.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

QVariantMap folder() { return {{NSFileType, NSFileTypeDirectory}, {NSFileSize, quint64(0)}}; }
QVariantMap file(quint64 size)
{
    return {{NSFileType, NSFileTypeRegular}, {NSFileSize, size},
            {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)}};
}

// Works on a connection of its own, so the SQL reaches the database without passing through the
// cache. A failed ASSERT leaves only this function; the calling test goes on.
void execute(const QString& databasePath, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A remote tree with a folder, its subtree and a sibling whose name begins like it.
class CacheTest : public ::testing::Test {
protected:
    CacheTest()
    {
        tree.setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
        tree.addItemAtPath("/data", folder());
        tree.addItemAtPath("/data/a", folder());
        tree.addItemAtPath("/data/a/x", file(3));
        tree.addItemAtPath("/data/a/sub", folder());
        tree.addItemAtPath("/data/a/sub/y", file(5));
        tree.addItemAtPath("/data/ab", file(2));
        // EXPECT, because a constructor cannot use the ASSERT macros, which return from the
        // function.
        EXPECT_TRUE(cache.replaceAll(tree, 10));
    }

    // Keeps the text before the first space of each row, so "/data/ab 2 2" becomes "/data/ab".
    // Paths in these tests must therefore contain no spaces.
    QStringList rows() const
    {
        QStringList paths;
        for (const QString& row : snapshotRows(cache.databasePath()))
            paths << row.section(u' ', 0, 0);
        return paths;
    }

    // Declared ahead of the cache, so the directory exists before the cache is built and is
    // removed only after the cache is destroyed.
    QTemporaryDir folderOnDisk;
    RemoteSnapshotCache cache{folderOnDisk.filePath("remote_snap")};
    DirSnapshot tree;
};

} // namespace

TEST_F(CacheTest, AFullWriteStoresRowsAndCursorPrivately)
{
    EXPECT_TRUE(cache.isRemoteSnapshotMigrated());
    EXPECT_EQ(cache.cursor(), 10);
    EXPECT_EQ(rows(), (QStringList{"/data", "/data/a", "/data/a/sub", "/data/a/sub/y", "/data/a/x", "/data/ab"}));
    // Masks out the owner's read and write bits; whatever remains, such as a group read bit, makes
    // the result non-zero and fails.
    EXPECT_EQ(QFile::permissions(cache.databasePath()) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser), 0);
}

TEST_F(CacheTest, ChangeListsMoveRowsWithTheirSubtreeAndTheCursorTogether)
{
    struct Case {
        const char* name;
        std::function<void(DirSnapshot&)> change;
        QStringList changed;
        QStringList rows;
    };
    // The changed paths name only the item itself. Renaming "/data/a" must carry "/data/b/sub/y"
    // along unlisted, and moving a file to "/new/deep/ab" must add rows for "/new" and
    // "/new/deep". "/data/ab" guards against matching a subtree by the bare prefix "/data/a".
    const Case cases[] = {
        {"a folder renamed keeps its children",
         [](DirSnapshot& t) { t.moveItemAtPath("/data/a", "/data/b"); }, {"/data/a", "/data/b"},
         {"/data", "/data/ab", "/data/b", "/data/b/sub", "/data/b/sub/y", "/data/b/x"}},
        {"a folder deleted leaves its sibling",
         [](DirSnapshot& t) { t.removeItemAtPath("/data/a"); }, {"/data/a"}, {"/data", "/data/ab"}},
        {"a file moved into new folders brings them",
         [](DirSnapshot& t) { t.moveItemAtPath("/data/ab", "/new/deep/ab"); }, {"/data/ab", "/new/deep/ab"},
         {"/data", "/data/a", "/data/a/sub", "/data/a/sub/y", "/data/a/x", "/new", "/new/deep", "/new/deep/ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts rows and cursor back to the start, so no case builds on the one before.
        ASSERT_TRUE(cache.replaceAll(tree, 10));
        DirSnapshot changed = tree;
        c.change(changed);
        EXPECT_TRUE(cache.applyChanges(changed, c.changed, 11));
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(cache.cursor(), 11);
    }
}

// The rows of completed uploads wait and are written together, but before any other write of
// the rows or the cursor: a delete or a change list that comes later wins, and the cursor is
// never stored ahead of them.
TEST_F(CacheTest, HeldRowsAreWrittenTogetherAndBeforeAnyOtherWrite)
{
    cache.writeItemRow("/data/new", file(1));
    cache.writeItemRow("/data/a/sub/z", file(1));
    EXPECT_TRUE(cache.hasHeldRows());
    EXPECT_FALSE(rows().contains("/data/new")) << "held, not written one by one";
    // The held rows go in first and the delete follows: "/data/a/sub/z" is written and then
    // removed with its folder, while "/data/new" stays. In the opposite order z would come back.
    cache.deleteItemRows("/data/a/sub");
    EXPECT_FALSE(cache.hasHeldRows());
    EXPECT_EQ(rows(), (QStringList{"/data", "/data/a", "/data/a/x", "/data/ab", "/data/new"}));

    // The held size 99 is written before the list, which then stores the tree's size 2.
    cache.writeItemRow("/data/ab", file(99));
    EXPECT_TRUE(cache.applyChanges(tree, {"/data/ab"}, 11));
    EXPECT_EQ(snapshotRows(cache.databasePath()).filter(QRegularExpression("^/data/ab ")),
              QStringList{"/data/ab 2 2"}) << "the change list's row is the last word";
    EXPECT_EQ(cache.cursor(), 11);

    // Nothing is held at this point, so the batch is written on reaching the limit, not on the row
    // after it.
    for (std::size_t i = 0; i < RemoteSnapshotCache::kHeldRowsLimit; ++i)
        cache.writeItemRow(QStringLiteral("/data/many/%1").arg(i), file(1));
    EXPECT_FALSE(cache.hasHeldRows()) << "a full batch is written at once";
    cache.writeItemRow("/data/last", file(1));
    {
        // A second cache on the same path goes out of scope holding one row, and its destruction
        // must write it.
        RemoteSnapshotCache other{cache.snapshotPath()};
        other.writeItemRow("/data/other", file(1));
    }
    EXPECT_TRUE(rows().contains("/data/other")) << "the cache writes what it holds as it goes";
    EXPECT_EQ(cache.cursor(), 11);
}

// A fetch is due from its change list's transaction until a fetch ends;
// the end is held like an upload's row and written before the next list, so a
// list that makes the file due again has the last word.
TEST_F(CacheTest, FetchesDueGoWithTheirListAndEndBeforeTheNextOne)
{
    // The fourth argument names the files to fetch. They come back in path order, not in the order
    // given.
    EXPECT_TRUE(cache.applyChanges(tree, {"/data/ab", "/data/a/x"}, 11, {"/data/ab", "/data/a/x"}));
    EXPECT_EQ(cache.fetchesDue(), (QStringList{"/data/a/x", "/data/ab"}));

    cache.fetchEnded("/data/ab");
    cache.fetchEnded("/data/a/x");
    EXPECT_TRUE(cache.hasHeldRows());
    EXPECT_EQ(cache.fetchesDue().size(), 2) << "held, not written one by one";
    // The two held ends are written first and clear both files, then the list makes "/data/ab" due
    // again. Reversed, the end would wipe out the new request.
    EXPECT_TRUE(cache.applyChanges(tree, {"/data/ab"}, 12, {"/data/ab"}));
    EXPECT_EQ(cache.fetchesDue(), QStringList{"/data/ab"});

    execute(cache.databasePath(), "CREATE TRIGGER refuse BEFORE INSERT ON CURSOR BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(cache.applyChanges(tree, {"/data/a/x"}, 13, {"/data/a/x"}));
    EXPECT_EQ(cache.fetchesDue(), QStringList{"/data/ab"}) << "a list not written makes nothing due";
    // Succeeds while the trigger still refuses cursor inserts, so this call must not insert a
    // cursor.
    EXPECT_TRUE(cache.addFetchesDue({"/data/a/x"}));
    EXPECT_EQ(cache.fetchesDue(), (QStringList{"/data/a/x", "/data/ab"})) << "made due on their own";
}

TEST_F(CacheTest, AChangeListThatCannotBeWrittenLeavesRowsAndCursorAsTheyWere)
{
    execute(cache.databasePath(), "CREATE TRIGGER refuse BEFORE INSERT ON SNAPSHOT WHEN NEW.PATH = '/boom' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    DirSnapshot changed = tree;
    changed.removeItemAtPath("/data/a");
    changed.addItemAtPath("/boom", file(1));
    EXPECT_FALSE(cache.applyChanges(changed, {"/data/a", "/boom"}, 11));
    EXPECT_EQ(cache.cursor(), 10);
    EXPECT_TRUE(rows().contains("/data/a/x")) << "the first change of the list was rolled back too";
}

TEST_F(CacheTest, AnInterruptedWriteIsNoCacheAndHasNoCursor)
{
    // Alters only the status. The rows and the stored cursor 10 are still there, yet the cursor
    // must read as 0.
    execute(cache.databasePath(), "UPDATE STATUS SET Status = 2");
    EXPECT_FALSE(cache.isRemoteSnapshotMigrated());
    EXPECT_EQ(cache.cursor(), 0);
    EXPECT_FALSE(cache.applyChanges(tree, {}, 12)) << "only a complete cache follows change lists";
    // A full write needs no complete cache before it, so it is the way back from an interrupted
    // one.
    EXPECT_TRUE(cache.replaceAll(tree, 12));
    EXPECT_TRUE(cache.isRemoteSnapshotMigrated());
    EXPECT_EQ(cache.cursor(), 12);
}
