#include "platform/paths/PathContainment.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

namespace paths = platform::paths;

namespace {

struct Case {
    const char* path;
    const char* folder;
    bool atOrBelow;
};

const Case kCases[] = {
    {"/a/b", "/a/b", true},          // equal
    {"/a/b/c", "/a/b", true},        // child
    {"/a/b/c/d", "/a/b", true},      // nested
    {"/a/bc", "/a/b", false},        // sibling sharing a prefix
    {"/a/b", "/a/bc", false},
    {"/a", "/a/b", false},           // parent
    {"/a/b/c", "/a/b/", true},       // trailing slash on the folder
    {"/a/b", "/a/b/", true},
    {"/a/b/", "/a/b", true},         // trailing slash on the path
    {"/a/bc", "/a/b/", false},
    {"/a/b", "/", true},             // the root holds every absolute path
    {"/", "/", true},
    {"relative", "/", false},
    {"/a/b", "", false},             // an empty folder holds only the empty path
    {"", "", true},
    {"/A/b", "/a", false},           // case counts
    {"/a%/b", "/a%", true},          // pattern characters are plain
    {"/ab/c", "/a%", false},
    {"/a_/c", "/a_", true},
    {"/ab/c", "/a_", false},
    {"/a/b\xc3\xa9/c", "/a/b\xc3\xa9", true},  // beyond ASCII
    {"/a/b\xc3\xa9", "/a/b", false},
};

class Database {
public:
    Database()
    {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        m_db.reset(db);
        sqlite3_exec(db, "CREATE TABLE items(path TEXT PRIMARY KEY)", nullptr, nullptr, nullptr);
    }

    void insert(const char* path)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db.get(), "INSERT OR IGNORE INTO items VALUES (?1)", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, path, -1, SQLITE_TRANSIENT);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }

    // True when the condition selects the row of `path` for `folder`.
    bool selects(const char* path, const char* folder)
    {
        const QByteArray sql = "SELECT count(*) FROM items WHERE path = ?1 AND " + paths::sqlAtOrBelow("path", 2);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db.get(), sql.constData(), -1, &statement, nullptr), SQLITE_OK);
        sqlite3_bind_text(statement, 1, path, -1, SQLITE_TRANSIENT);
        const QStringList values = paths::sqlAtOrBelowValues(QString::fromUtf8(folder));
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_text(statement, i + 2, values[i].toUtf8().constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(statement);
        const bool found = sqlite3_column_int(statement, 0) == 1;
        sqlite3_finalize(statement);
        return found;
    }

private:
    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Close> m_db;
};

} // namespace

TEST(PathContainment, ComparesWholeComponents)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(paths::isAtOrBelow(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.atOrBelow)
            << c.path << " in " << c.folder;
        EXPECT_EQ(paths::isAtOrBelow(std::string_view(c.path), std::string_view(c.folder)), c.atOrBelow)
            << c.path << " in " << c.folder;
    }
}

TEST(PathContainment, SqlFormAgreesWithTheRule)
{
    Database db;
    for (const Case& c : kCases)
        db.insert(c.path);
    for (const Case& c : kCases)
        EXPECT_EQ(db.selects(c.path, c.folder), c.atOrBelow) << c.path << " in " << c.folder;
}

TEST(PathContainment, SqlFormIsAnsweredByTheIndex)
{
    // A LIKE or substr() form would scan every row; the range searches the key.
    const QByteArray sql = "EXPLAIN QUERY PLAN SELECT * FROM items WHERE " + paths::sqlAtOrBelow("path", 1);
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    sqlite3_exec(raw, "CREATE TABLE items(path TEXT PRIMARY KEY, size INT)", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, sql.constData(), -1, &statement, nullptr), SQLITE_OK);
    QByteArray plan;
    while (sqlite3_step(statement) == SQLITE_ROW)
        plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    EXPECT_TRUE(plan.contains("INDEX")) << plan.constData();
    EXPECT_FALSE(plan.contains("SCAN")) << plan.constData();
}
