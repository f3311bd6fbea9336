/*
 * Checks the SQLite wrapper against real databases: file modes and creation, binding and reading
 * back, rollback, and error reports. The file tests work in a temporary home, while the SqliteTest
 * cases each get a fresh in-memory database with the table t from SetUp(). Rows are written and
 * read back through separate statements.
 */
#include "platform/sqlite/Database.h"
#include "platform/sqlite/Statement.h"
#include "platform/sqlite/Transaction.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

using namespace platform::sqlite;
using platform::testing::TemporaryHome;

namespace {

// 07777 keeps the permission bits along with set-uid, set-gid and sticky and drops the file type,
// so the result compares directly with 0600. A failed stat fails the test and yields 0, as info
// starts zeroed.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

qint64 countRows(Database& db)
{
    Statement count = db.prepare("SELECT count(*) FROM t");
    // -1 stands for a query that gave no row, so a broken query is not taken for an empty table.
    return count.step() == Statement::Step::Row ? count.int64(0) : -1;
}

class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.open(Database::kInMemory, {}));
        ASSERT_TRUE(db.execute("CREATE TABLE t(name TEXT, size INT, mtime REAL)"));
    }

    bool insert(const QString& name)
    {
        Statement statement = db.prepare("INSERT INTO t VALUES (?1, ?2, ?3)");
        statement.bind(1, name);
        // 2^40 does not fit in 32 bits, so reading it back shows that no step narrows the number.
        // 1.5 below is exact in binary and can be compared with ==.
        statement.bind(2, qint64(1) << 40);
        statement.bind(3, 1.5);
        return statement.run();
    }

    Database db;
};

} // namespace

TEST(SqliteFiles, ANewDatabaseIsPrivate)
{
    TemporaryHome home;
    const QString file = home.path() + QStringLiteral("/data.sqlite");
    Database db;
    ASSERT_TRUE(db.open(file, {.writeAheadLog = true}));
    ASSERT_TRUE(db.execute("CREATE TABLE t(x)"));
    EXPECT_EQ(modeOf(file), 0600u);
    // The write-ahead log takes the database file's mode.
    EXPECT_EQ(modeOf(file + QStringLiteral("-wal")), 0600u);
    // A missing folder is not made here: the caller decides where stores live.
    Database elsewhere;
    EXPECT_FALSE(elsewhere.open(home.path() + QStringLiteral("/no/folder/data.sqlite"), {}));
}

TEST(SqliteFiles, AnExistingFileKeepsItsModeAndAMissingOneIsNotCreatedUnlessAsked)
{
    TemporaryHome home;
    const QString file = home.path() + QStringLiteral("/shared.sqlite");
    {
        // SQLite takes a file of length zero for an empty database, so open() can succeed on it.
        QFile existing(file);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(file).constData(), 0640);
    Database db;
    ASSERT_TRUE(db.open(file, {}));
    EXPECT_EQ(modeOf(file), 0640u);

    Database missing;
    EXPECT_FALSE(missing.open(home.path() + QStringLiteral("/missing.sqlite"), {.create = false}));
    EXPECT_FALSE(missing.lastError().isNull());
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/missing.sqlite")));
}

TEST_F(SqliteTest, BoundValuesAreDataNeverSql)
{
    // Spliced into the INSERT, this text would close the string and drop the table; the last
    // letter also takes the UTF-8 conversion both ways.
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --\u00e9");
    ASSERT_TRUE(insert(hostile));
    Statement select = db.prepare("SELECT name, size, mtime FROM t WHERE name = ?1");
    select.bind(1, hostile);
    ASSERT_EQ(select.step(), Statement::Step::Row);
    EXPECT_EQ(select.text(0), hostile);
    EXPECT_EQ(select.int64(1), qint64(1) << 40);
    EXPECT_EQ(select.real(2), 1.5);
    EXPECT_EQ(select.step(), Statement::Step::Done);
}

TEST_F(SqliteTest, NullTextAndNamedParameters)
{
    Statement statement = db.prepare("INSERT INTO t(name, size) VALUES (:NAME, :SIZE)");
    // SQLite numbers parameters from 1, so 0 is free to mean that the name is not found.
    ASSERT_GT(statement.parameterIndex(":SIZE"), 0);
    EXPECT_EQ(statement.parameterIndex(":MISSING"), 0);
    statement.bind(statement.parameterIndex(":NAME"), QString());
    statement.bind(statement.parameterIndex(":SIZE"), 7);
    ASSERT_TRUE(statement.run());
    Statement select = db.prepare("SELECT name FROM t");
    ASSERT_EQ(select.step(), Statement::Step::Row);
    EXPECT_TRUE(select.isNull(0));
    EXPECT_TRUE(select.text(0).isNull());
}

TEST_F(SqliteTest, ATransactionLeftWithoutCommitRollsBack)
{
    {
        Transaction transaction(db);
        ASSERT_TRUE(transaction.isActive());
        ASSERT_TRUE(insert(QStringLiteral("dropped")));
    }
    EXPECT_EQ(countRows(db), 0);
    {
        Transaction transaction(db, Transaction::Kind::Immediate);
        ASSERT_TRUE(insert(QStringLiteral("kept")));
        EXPECT_TRUE(transaction.commit());
    }
    EXPECT_EQ(countRows(db), 1);
    // No transaction stays open: a new one can begin.
    Transaction next(db);
    EXPECT_TRUE(next.isActive());
}

TEST_F(SqliteTest, FailuresAreReportedNotHidden)
{
    // The syntax error leaves the returned statement with a null handle; the reason is kept in the
    // database's lastError().
    Statement broken = db.prepare("SELECT FROM nowhere");
    EXPECT_FALSE(broken.isValid());
    EXPECT_EQ(db.lastError().domain, kErrorDomain);
    EXPECT_TRUE(db.lastError().message.contains(QStringLiteral("nowhere")));

    ASSERT_TRUE(db.execute("CREATE TABLE u(k TEXT PRIMARY KEY)"));
    // The first run() resets the statement, so the second inserts the same key again and hits the
    // PRIMARY KEY.
    Statement insert = db.prepare("INSERT INTO u VALUES ('same')");
    EXPECT_TRUE(insert.run());
    EXPECT_FALSE(insert.run());  // a constraint violation is a failure, not "done"
}
