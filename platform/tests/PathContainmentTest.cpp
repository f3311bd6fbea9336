/*
 * Checks the rule for when a path lies in a folder, in its C++ forms and as an SQL condition. Both
 * are run through the answers in kCases, so the two cannot disagree on these cases unnoticed.
 * PathTable keeps the case paths in an in-memory database, answers whether the condition picks a
 * given row, and shows the query plan so that index use can be tested as well.
 */
#include "platform/paths/PathContainment.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/Statement.h"

#include <gtest/gtest.h>

namespace paths = platform::paths;
using platform::sqlite::Database;
using platform::sqlite::Statement;

namespace {

struct Case {
    const char* path;
    const char* folder;
    bool atOrBelow;
};

// Paths are compared by whole components: /a/b/c lies in /a/b, while /a/bc merely shares its
// letters. The rows with % and _ would give wrong answers if the SQL form treated the folder as a
// LIKE pattern.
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

// A table holding every case's path.
class PathTable {
public:
    PathTable()
    {
        EXPECT_TRUE(m_db.open(Database::kInMemory, {}));
        m_db.execute("CREATE TABLE items(path TEXT PRIMARY KEY)");
    }

    void insert(const char* path)
    {
        // Several cases share a path, and path is the primary key, so repeats are skipped rather
        // than failing.
        Statement statement = m_db.prepare("INSERT OR IGNORE INTO items VALUES (?1)");
        statement.bind(1, path);
        statement.run();
    }

    // True when the condition selects the row of `path` for `folder`.
    bool selects(const char* path, const char* folder)
    {
        // path = ?1 narrows the count to one row at most, since path is the key: 1 means the
        // condition holds for it, 0 that it does not. The condition's own parameters start at 2 to
        // leave ?1 free.
        const QByteArray sql = "SELECT count(*) FROM items WHERE path = ?1 AND " + paths::sqlAtOrBelow("path", 2);
        Statement statement = m_db.prepare(sql.constData());
        statement.bind(1, path);
        statement.bind(2, paths::sqlAtOrBelowValues(QString::fromUtf8(folder)));
        return statement.step() == Statement::Step::Row && statement.int64(0) == 1;
    }

    // The query plan's details for the condition.
    QString plan()
    {
        const QByteArray sql = "EXPLAIN QUERY PLAN SELECT * FROM items WHERE " + paths::sqlAtOrBelow("path", 1);
        // The parameters stay unbound, because EXPLAIN QUERY PLAN describes the search without
        // running it.
        Statement statement = m_db.prepare(sql.constData());
        QString details;
        // Column 3 of a query plan row holds its readable detail text.
        while (statement.step() == Statement::Step::Row)
            details += statement.text(3);
        return details;
    }

private:
    Database m_db;
};

} // namespace

TEST(PathContainment, ComparesWholeComponents)
{
    for (const Case& c : kCases) {
        // QString and std::string_view have overloads of their own, so both run the same cases.
        EXPECT_EQ(paths::isAtOrBelow(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.atOrBelow)
            << c.path << " in " << c.folder;
        EXPECT_EQ(paths::isAtOrBelow(std::string_view(c.path), std::string_view(c.folder)), c.atOrBelow)
            << c.path << " in " << c.folder;
    }
}

TEST(PathContainment, StrictlyBelowLeavesOutTheFolderItself)
{
    // A trailing slash does not put a folder below itself, and the root is no exception: /a is
    // below /, but / is not.
    const struct {
        const char* path;
        const char* folder;
        bool below;
    } cases[] = {
        {"/a/b/c", "/a/b", true}, {"/a/b", "/a/b", false}, {"/a/b/", "/a/b", false}, {"/a/b", "/a/b/", false},
        {"/a/bc", "/a/b", false}, {"/a", "/", true},       {"/", "/", false},       {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths::isStrictlyBelow(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.below)
            << c.path << " below " << c.folder;
}

TEST(PathContainment, OnlyPlainAbsolutePathsAreTakenFromOutside)
{
    // Refused are relative paths, trailing or double slashes, the components ".", ".." and "~",
    // and an embedded zero character, at which a C string would end. Names that merely contain
    // dots or a tilde pass, such as ..hidden and a~.
    const struct {
        QString path;
        bool plain;
    } cases[] = {
        {"/", true},
        {"/Docs", true},
        {"/Docs/Übersicht ☃/a.txt", true},
        {"/Docs/..hidden/a~", true},
        {"", false},
        {"Docs/a", false},
        {"~/Docs", false},
        {"/Docs/", false},
        {"//Docs", false},
        {"/Docs/./a", false},
        {"/Docs/../../etc", false},
        {"/..", false},
        {"/~/a", false},
        {"/Docs/~", false},
        {QStringLiteral("/Docs/a") + QChar(0) + "b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::paths::isPlainAbsolutePath(c.path), c.plain) << qPrintable(c.path);
}

TEST(PathContainment, SqlFormAgreesWithTheRule)
{
    PathTable table;
    for (const Case& c : kCases)
        table.insert(c.path);
    for (const Case& c : kCases)
        EXPECT_EQ(table.selects(c.path, c.folder), c.atOrBelow) << c.path << " in " << c.folder;
}

TEST(PathContainment, SqlFormIsAnsweredByTheIndex)
{
    // A LIKE or substr() form would scan every row; the range searches the key.
    const QString plan = PathTable().plan();
    // INDEX comes from the index SQLite makes for the TEXT PRIMARY KEY; SCAN in the plan would
    // mean a walk over the rows.
    EXPECT_TRUE(plan.contains(QStringLiteral("INDEX"))) << plan.toStdString();
    EXPECT_FALSE(plan.contains(QStringLiteral("SCAN"))) << plan.toStdString();
}
