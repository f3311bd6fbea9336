// The text and SQLite snapshot files: exact format, round trips, and hostile or broken input.
#include "SnapshotTestSupport.h"

#include <sqlite3.h>

using namespace snapshot_test;

namespace {

// Each test gets a fixture of its own, and with it a fresh temporary folder that is deleted with
// the fixture. That is why tests can reuse names such as "snap" without seeing each other's files.
class SnapshotFilesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The snapshot functions take paths as byte strings, while the Qt helpers take QString; both
    // forms name the same file.
    std::string target(const QString& name) const { return bytes(path(name)); }
    // Writes the content to "snap", replacing what an earlier call left there, and loads it.
    // m_stderr then holds the output of this load only, so read it before the next call.
    DSNodePtr loadText(const QByteArray& content, int useSHA1 = 0)
    {
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
        EXPECT_TRUE(writeFile(path("snap"), content));
        // GoogleTest allows one stderr capture at a time, so loadText must not be called while a
        // test has its own capture open.
        testing::internal::CaptureStderr();
        DSNodePtr root = DSNodeLoadSnapshotWithSHA1(target("snap"), useSHA1);
        m_stderr = testing::internal::GetCapturedStderr();
        return root;
    }
    // Runs SQL on a snapshot database directly, as another program would.
    void execute(const QString& database, const char* sql)
    {
        sqlite3* db = nullptr;
        // sqlite3_open creates a missing file, which lets tests build a whole database from SQL
        // alone.
        ASSERT_EQ(sqlite3_open(bytes(database).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Gives each row as "Id:Status", so "1:1" is row 1 with status 1.
    std::vector<std::string> statusRows(const QString& database)
    {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        sqlite3_open(bytes(database).c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT Id, Status FROM STATUS", -1, &statement, nullptr);
        // If the query can't be prepared, for instance because there is no STATUS table, the
        // statement stays null and the result is an empty list.
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back(std::to_string(sqlite3_column_int(statement, 0)) + ":" +
                           std::to_string(sqlite3_column_int(statement, 1)));
        // The statement has to go first: sqlite3_close refuses to close a connection that still
        // has one open.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }

    QTemporaryDir m_dir;
    std::string m_stderr;
};

TEST_F(SnapshotFilesTest, TextFormIsByteExact)
{
    DSNodePtr root = tree({});
    DSNode* a = DSNodeCreateWithParent(root.get(), "a", 64, 100, 50, DSNodeTypeDirectory);
    DSNodeCreateWithParent(a, "b", 5, 200, 60, DSNodeTypeFile);
    // The size of -1 is there for the unsigned form: it is written as 18446744073709551615, which
    // is 2^64 - 1, and must come back as -1.
    DSNodeCreateWithParent(root.get(), "n", -1, -7, 0, DSNodeTypeSymlink);

    // A record is the path's length, the path, then size, kind and two times, each number closed
    // by a bar. Nothing stands between path and size: in "2|/a64|1|100|50|" the length 2 ends the
    // path at "/a", so 64 is the size.
    ASSERT_TRUE(DSNodeSaveSnapshot(root.get(), target("snap")));

    // A negative size is written unsigned, as the format always has.
    EXPECT_EQ(readFile(path("snap")), "2|/a64|1|100|50|4|/a/b5|2|200|60|2|/n18446744073709551615|3|-7|0|");
    DSNodePtr loaded = DSNodeLoadSnapshotWithSHA1(target("snap"), 0);
    EXPECT_EQ(describe(loaded.get()), describe(root.get()));
}

TEST_F(SnapshotFilesTest, TextRoundTripKeepsAwkwardNames)
{
    // Bars and line breaks in names need no escaping because the reader counts the path's bytes
    // instead of looking for its end. The byte 0xff is not valid UTF-8, so names must pass through
    // as raw bytes.
    DSNodePtr root = tree({file("/a|b/line\nbreak", 3, 4), file("/caf\xc3\xa9 \xff", 5, 6), dir("/empty", 9)});
    ASSERT_TRUE(DSNodeSaveSnapshot(root.get(), target("snap")));
    DSNodePtr loaded = DSNodeLoadSnapshotWithSHA1(target("snap"), 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(describe(loaded.get()), describe(root.get()));
}

TEST_F(SnapshotFilesTest, TextReaderAcceptsWellFormedVariations)
{
    struct Case {
        const char* name;
        QByteArray content;
        // Each item is written as describe gives it: path, kind, size, then the two times.
        std::vector<std::string> items;
    } const cases[] = {
        {"empty file", "", {}},
        {"trailing line break", "2|/a1|2|3|4|\n", {"/a 2 1 3 4"}},
        {"child before its folder", "4|/a/b5|2|200|60|2|/a64|1|100|50|",
         {"/a 1 64 100 50", "/a/b 2 5 200 60"}},
        {"later record keeps the kind", "2|/a1|1|3|4|2|/a7|2|8|9|", {"/a 1 7 8 9"}},
        {"root record ignored", "1|/0|1|0|0|2|/a1|2|3|4|", {"/a 2 1 3 4"}},
    };
    // When "/a/b" comes first, "/a" is made on the way and takes its numbers from its own record
    // later. When "/a" appears twice, size and times come from the second record, 7, 8 and 9, but
    // the kind stays 1 from the first.
    for (const Case& c : cases) {
        DSNodePtr root = loadText(c.content);
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(describe(root.get()), c.items) << c.name;
    }
}

TEST_F(SnapshotFilesTest, TruncatedTextGivesTheTreeReadSoFar)
{
    // A file that ends inside or right after a path, or right after a length, still gives the
    // records completed before it. In the first row 9 bytes are announced and 4 are left, so
    // "/b/c" is dropped and "/a" is kept.
    struct Case {
        const char* name;
        QByteArray content;
        const char* message;
    } const cases[] = {
        {"cut inside a path", "2|/a1|2|3|4|9|/b/c", "Loaded path \"/b/c\" whose length is 4 which is different from expected 9. Aborting.\n"},
        {"cut after a length", "2|/a1|2|3|4|9|", "Unable to read path from snapshot.\n"},
        {"cut after a path", "2|/a1|2|3|4|2|/b", "Read 0 bytes for length for path /b.\n"},
    };
    for (const Case& c : cases) {
        DSNodePtr root = loadText(c.content);
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(describe(root.get()), std::vector<std::string>{"/a 2 1 3 4"}) << c.name;
        // After the program, process and severity every log line begins with.
        const std::string prefix = m_stderr.substr(0, m_stderr.find(": ") + 2);
        EXPECT_EQ(prefix.find("snapshot_test["), 0U) << m_stderr;
        // Comparing all that follows the prefix also proves that nothing else was logged after the
        // message.
        EXPECT_EQ(m_stderr.substr(prefix.size()), c.message) << c.name;
    }
}

TEST_F(SnapshotFilesTest, MalformedOrHostileTextIsRefused)
{
    // Unlike a file cut at a path, these give no tree at all, even when the fault comes late in
    // the record, as with the missing last bar. The kind 258 is 256 + 2: squeezed into one byte it
    // would pass for 2, a valid kind, so the range must be checked before narrowing.
    struct Case {
        const char* name;
        QByteArray content;
    } const cases[] = {
        {"no length", "x|/a1|2|3|4|"},
        {"numbers missing", "2|/a1|2|"},
        {"number not a number", "2|/aZ|2|3|4|"},
        {"separator missing", "2|/a1|2|3|4"},
        {"kind out of range", "2|/a1|9|3|4|"},
        {"kind overflow", "2|/a1|258|3|4|"},
        {"length zero", "0|1|2|3|4|"},
        {"length beyond any path", "99999999999999999999|/a1|2|3|4|"},
        {"over-long path", QByteArray::number(int(kDSMaxItemPathLength) + 1) + "|/" + QByteArray(int(kDSMaxItemPathLength), 'x') + "1|2|3|4|"},
        {"parent component", "11|/a/../../x1|2|3|4|"},
        {"dot component", "5|/./x1|2|3|4|"},
        {"empty component", "4|/a//1|2|3|4|"},
        {"relative path", "3|a/b1|2|3|4|"},
        {"NUL byte", QByteArray("4|/a\0b1|2|3|4|", 14)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loadText(c.content), nullptr) << c.name;
}

TEST_F(SnapshotFilesTest, DigestsOfShaModeFilesAreSkipped)
{
    // A SHA-1 digest is 20 bytes, hence 40 hexadecimal digits.
    const QByteArray digest(40, 'f');
    // With SHA mode on, a digest and a bar follow the last time of each record. The reader must
    // step over both, or it would take the digest for the next path's length.
    DSNodePtr root = loadText("2|/a1|2|3|4|" + digest + "|2|/b5|2|6|7|" + digest + "|", 1);
    ASSERT_TRUE(root);
    EXPECT_EQ(describe(root.get()), (std::vector<std::string>{"/a 2 1 3 4", "/b 2 5 6 7"}));
}

TEST_F(SnapshotFilesTest, UnwritableTextTargetReportsFailure)
{
    DSNodePtr root = tree({file("/a", 1, 1)});
    // Saving doesn't create missing folders; it returns false, as it does for a null tree.
    EXPECT_FALSE(DSNodeSaveSnapshot(root.get(), target("missing-folder/snap")));
    EXPECT_FALSE(DSNodeSaveSnapshot(nullptr, target("snap")));
    EXPECT_EQ(DSNodeLoadSnapshotWithSHA1(target("nothing-here"), 0), nullptr);
}

TEST_F(SnapshotFilesTest, DatabaseRoundTripAndStatus)
{
    // The apostrophe would end a quoted SQL string early if the path were pasted into the
    // statement unescaped.
    DSNodePtr root = tree({file("/a|b/line\nbreak", 3, 4), file("/it's", 5, 6), dir("/d", 7)});
    DSNodeFindWithFullPath("/it's", root.get())->atime = 99;

    // The target is given without an extension, and the functions for saving and loading add ".db"
    // themselves; the checks that open the file directly have to spell it out.
    ASSERT_TRUE(DSNodeSaveSnapshotDBWithSHA1(root.get(), target("remote_snap"), 0));

    EXPECT_EQ(statusRows(path("remote_snap.db")), std::vector<std::string>{"1:1"});
    DSNodePtr loaded = DSNodeLoadSnapshotDBWithSHA1(target("remote_snap"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(describe(loaded.get()), describe(root.get()));
}

TEST_F(SnapshotFilesTest, SavingAgainLeavesNoStaleRows)
{
    DSNodePtr root = tree({file("/keep", 1, 1), file("/gone/x", 2, 2)});
    ASSERT_TRUE(DSNodeSaveSnapshotDBWithSHA1(root.get(), target("remote_snap"), 0));
    // Destroying the folder takes "/gone/x" with it, so the second save has one item to write
    // where the first had more.
    DSNodeDestroy(DSNodeFindWithFullPath("/gone", root.get()));
    ASSERT_TRUE(DSNodeSaveSnapshotDBWithSHA1(root.get(), target("remote_snap"), 0));

    DSNodePtr loaded = DSNodeLoadSnapshotDBWithSHA1(target("remote_snap"));
    // Saving replaces the stored tree instead of merging into it; rows left from the first save
    // would bring "/gone" back.
    EXPECT_EQ(describe(loaded.get()), std::vector<std::string>{"/keep 2 1 1 0"});
    // The status row is replaced too, not added to.
    EXPECT_EQ(statusRows(path("remote_snap.db")), std::vector<std::string>{"1:1"});
}

TEST_F(SnapshotFilesTest, DatabaseRowsInAnyOrderBuildTheTree)
{
    // The child's row is inserted before its folder's, and the odd values are deliberate: 200.9
    // must be read as 200, cut and not rounded, and a NULL time as 0.
    execute(path("rows.db"),
            "CREATE TABLE SNAPSHOT(PATH TEXT PRIMARY KEY NOT NULL,PATH_LENGTH INT NOT NULL,SIZE INT NOT NULL,"
            "TYPE INT NOT NULL,MODIFIED_TIME NUMERIC,STARTED_TIME NUMERIC);"
            "INSERT INTO SNAPSHOT VALUES('/a/b', 4, 5, 2, 200.9, NULL);"
            "INSERT INTO SNAPSHOT VALUES('/a', 2, 64, 1, 100.0, 50.0);");
    DSNodePtr loaded = DSNodeLoadSnapshotDBWithSHA1(target("rows"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(describe(loaded.get()), (std::vector<std::string>{"/a 1 64 100 50", "/a/b 2 5 200 0"}));
}

TEST_F(SnapshotFilesTest, HostileDatabaseRowsAreRefused)
{
    // The first row is valid, so a null result shows that one bad path rejects the whole database
    // rather than just its own row.
    execute(path("evil.db"),
            "CREATE TABLE SNAPSHOT(PATH TEXT PRIMARY KEY NOT NULL,PATH_LENGTH INT NOT NULL,SIZE INT NOT NULL,"
            "TYPE INT NOT NULL,MODIFIED_TIME NUMERIC,STARTED_TIME NUMERIC);"
            "INSERT INTO SNAPSHOT VALUES('/ok', 3, 1, 2, 1, 1);"
            "INSERT INTO SNAPSHOT VALUES('/../../etc/passwd', 17, 1, 2, 1, 1);");
    // The capture only keeps the expected complaints out of the test output; their text isn't
    // checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(DSNodeLoadSnapshotDBWithSHA1(target("evil")), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST_F(SnapshotFilesTest, DatabaseWithoutSnapshotTableIsMarkedUnreadable)
{
    execute(path("bare.db"), "CREATE TABLE OTHER(x INT);");
    testing::internal::CaptureStderr();
    // A failed load also writes to the database. It had no STATUS table before, yet afterwards it
    // holds the row "1:0", which marks it unreadable.
    EXPECT_EQ(DSNodeLoadSnapshotDBWithSHA1(target("bare")), nullptr);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("SQL error: "), std::string::npos);
    EXPECT_NE(messages.find("SQL Status 0 Inserted.\n"), std::string::npos);
    EXPECT_EQ(statusRows(path("bare.db")), std::vector<std::string>{"1:0"});
    // A database that doesn't exist gives null as well.
    EXPECT_EQ(DSNodeLoadSnapshotDBWithSHA1(target("never-saved")), nullptr);
}

TEST_F(SnapshotFilesTest, SyncAndBackupTypesPreferTheTextFile)
{
    DSNodePtr inText = tree({file("/text", 1, 1)});
    DSNodePtr inDatabase = tree({file("/database", 1, 1)});
    ASSERT_TRUE(DSNodeSaveSnapshotDBWithSHA1(inDatabase.get(), target("x"), 0));

    // This has to run before the text file is saved: with only "x.db" present, "sync" falls back
    // to the database.
    EXPECT_EQ(describe(DSNodeLoadSnapshot(target("x"), "sync").get()), describe(inDatabase.get()));
    ASSERT_TRUE(DSNodeSaveSnapshot(inText.get(), target("x")));
    // Now "x" and "x.db" lie side by side with different trees, so the item found tells which file
    // was read.
    EXPECT_EQ(describe(DSNodeLoadSnapshot(target("x"), "backup").get()), describe(inText.get()));
    EXPECT_EQ(describe(DSNodeLoadSnapshot(target("x"), "other").get()), describe(inText.get()));
}

} // namespace
