#include "core/client/QVModificationTimeTable.h"

#include "platform/sqlite/Database.h"
#include "platform/sqlite/Statement.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QFile>

#include <future>
#include <map>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Whether the thread sleeps in the kernel now, as a connection does between
// two tries of a lock another connection holds.
bool isSleeping(pid_t thread)
{
    QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    if (!call.open(QIODevice::ReadOnly))
        return false;
    const long number = call.readAll().split(' ').value(0).toLong();
    return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

TEST(ModificationTimeTable, StoresReplacesAndAnswersZeroForUnknownPaths)
{
    QVModificationTimeTable table;
    ASSERT_TRUE(table.isOpen());
    EXPECT_EQ(table.mtimeOfFile("/never"), 0.0);
    table.setMtimeOfFile("/a/f", 1700000000.25);
    EXPECT_EQ(table.mtimeOfFile("/a/f"), 1700000000.25);
    table.setMtimeOfFile("/a/f", 42.5);
    EXPECT_EQ(table.mtimeOfFile("/a/f"), 42.5);
    table.truncateMTimeTable();
    EXPECT_EQ(table.mtimeOfFile("/a/f"), 0.0);
}

TEST(ModificationTimeTable, EveryTableStartsEmpty)
{
    {
        QVModificationTimeTable first;
        first.setMtimeOfFile("/kept", 1);
    }
    QVModificationTimeTable second;
    EXPECT_EQ(second.mtimeOfFile("/kept"), 0.0);
}

struct Row {
    const char* path;
    double mtime;
};

const Row kTree[] = {{"/a", 1}, {"/a/x", 2}, {"/a/sub/y", 3}, {"/ab", 4}, {"/a_b", 5}, {"/A/x", 6}};

void fill(QVModificationTimeTable& table)
{
    for (const Row& row : kTree)
        table.setMtimeOfFile(row.path, row.mtime);
}

TEST(ModificationTimeTable, DeletingAFolderTakesWholeComponentsOnly)
{
    QVModificationTimeTable table;
    fill(table);
    table.deleteMTimeOfFile("/a");
    EXPECT_EQ(table.mtimeOfFile("/a"), 0.0);
    EXPECT_EQ(table.mtimeOfFile("/a/x"), 0.0);
    EXPECT_EQ(table.mtimeOfFile("/a/sub/y"), 0.0);
    EXPECT_EQ(table.mtimeOfFile("/ab"), 4.0);  // a sibling whose name starts the same
    EXPECT_EQ(table.mtimeOfFile("/a_b"), 5.0); // "_" is no wildcard
    EXPECT_EQ(table.mtimeOfFile("/A/x"), 6.0); // case counts
}

TEST(ModificationTimeTable, PathsWithQuotesPercentAndUnderscoreAreLiteral)
{
    QVModificationTimeTable table;
    const QString odd = QStringLiteral("/it's 100% a_b");
    table.setMtimeOfFile(odd + "/f", 7);
    table.setMtimeOfFile("/it's 100% aXb/f", 8);
    table.updatePathOfFileInMTimeTable(odd, "/moved");
    EXPECT_EQ(table.mtimeOfFile("/moved/f"), 7.0);
    EXPECT_EQ(table.mtimeOfFile("/it's 100% aXb/f"), 8.0);
    table.deleteMTimeOfFile("/it's 100% a%");
    EXPECT_EQ(table.mtimeOfFile("/it's 100% aXb/f"), 8.0);
    table.setMtimeOfFile("x' OR '1'='1", 9);
    table.deleteMTimeOfFile("x' OR '1'='1");
    EXPECT_EQ(table.mtimeOfFile("/moved/f"), 7.0);
}

TEST(ModificationTimeTable, MovesAFileOrAFolderAndNothingElse)
{
    QVModificationTimeTable table;
    fill(table);
    table.updatePathOfFileInMTimeTable("/a/x", "/a/z");
    EXPECT_EQ(table.mtimeOfFile("/a/x"), 0.0);
    EXPECT_EQ(table.mtimeOfFile("/a/z"), 2.0);

    table.updatePathOfFileInMTimeTable("/a/sub", "/b/sub");
    EXPECT_EQ(table.mtimeOfFile("/b/sub/y"), 3.0);
    EXPECT_EQ(table.mtimeOfFile("/a/sub/y"), 0.0);

    // "/a" itself has a row, so it moves as a file: only its own row.
    table.updatePathOfFileInMTimeTable("/a", "/c");
    EXPECT_EQ(table.mtimeOfFile("/c"), 1.0);
    EXPECT_EQ(table.mtimeOfFile("/a/z"), 2.0);

    table.updatePathOfFileInMTimeTable("/nothing", "/elsewhere");
    EXPECT_EQ(table.mtimeOfFile("/ab"), 4.0);
    EXPECT_EQ(table.mtimeOfFile("/elsewhere"), 0.0);
}

// A folder renamed with what it holds takes its files' rows along even when
// it has a row of its own, and only rows of whole components below it.
TEST(ModificationTimeTable, MovesAFolderWithItsOwnRowAndEverythingBelowIt)
{
    QVModificationTimeTable table;
    fill(table);
    table.updatePathsAtOrBelowInMTimeTable("/a", "/c");
    const Row after[] = {{"/c", 1}, {"/c/x", 2}, {"/c/sub/y", 3}, {"/a/x", 0}, {"/ab", 4}, {"/a_b", 5}, {"/A/x", 6}};
    for (const Row& row : after)
        EXPECT_EQ(table.mtimeOfFile(row.path), row.mtime) << row.path;
}

// The digest of a file's contents goes with its time: replaced with it, moved
// with the file or its folder, and gone when a time comes without one.
TEST(ModificationTimeTable, KeepsEachFilesDigestWithItsTime)
{
    QVModificationTimeTable table;
    table.setMtimeOfFile("/a/f", 5, "d1");
    table.setMtimeOfFile("/a/g", 6, "d2");
    EXPECT_EQ(table.digestOfFile("/a/f"), "d1");
    EXPECT_EQ(table.digestOfFile("/never"), "");
    table.updatePathOfFileInMTimeTable("/a/f", "/b/f");
    table.updatePathOfFileInMTimeTable("/a", "/c");
    EXPECT_EQ(table.digestOfFile("/b/f"), "d1");
    EXPECT_EQ(table.digestOfFile("/c/g"), "d2");
    EXPECT_EQ(table.mtimeOfFile("/c/g"), 6.0);
    table.setMtimeOfFile("/c/g", 7);
    EXPECT_EQ(table.digestOfFile("/c/g"), "");
}

// The stamp the file had while its digest was taken goes with the digest:
// moved with it, replaced alone once the file was found as recorded, and
// gone with it (a stamp without a digest would vouch for unknown contents).
TEST(ModificationTimeTable, KeepsEachDigestsStampWithIt)
{
    QVModificationTimeTable table;
    const FileStamp first{1700000000123456789, 42};
    const FileStamp second{1700000001000000000, 43};
    table.setMtimeOfFile("/a/f", 5, "d1", first);
    EXPECT_EQ(table.stampOfFile("/a/f"), first);
    EXPECT_EQ(table.stampOfFile("/never"), std::nullopt);
    table.updatePathOfFileInMTimeTable("/a", "/b");
    EXPECT_EQ(table.stampOfFile("/b/f"), first);
    table.setStampOfFile("/b/f", second);
    EXPECT_EQ(table.stampOfFile("/b/f"), second);
    EXPECT_EQ(table.digestOfFile("/b/f"), "d1");
    table.setStampOfFile("/never", second);
    EXPECT_EQ(table.mtimeOfFile("/never"), 0.0);
    table.setMtimeOfFile("/b/f", 6, QString(), first);
    EXPECT_EQ(table.stampOfFile("/b/f"), std::nullopt);
}

TEST(ModificationTimeTable, GivesTheRecordsAtOrBelowAFolder)
{
    QVModificationTimeTable table;
    table.setMtimeOfFile("/a/f", 5, "d1", FileStamp{7, 8});
    table.setMtimeOfFile("/a/sub/g", 6);
    table.setMtimeOfFile("/ab/h", 7, "d3");
    std::map<QString, QVTransferRecord> seen;
    table.forEachRecordAtOrBelow("/a", [&](const QVTransferRecord& record) { seen[record.path] = record; });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen["/a/f"].mtime, 5.0);
    EXPECT_EQ(seen["/a/f"].digest, "d1");
    EXPECT_EQ(seen["/a/f"].stamp, (FileStamp{7, 8}));
    EXPECT_EQ(seen["/a/sub/g"].digest, "");
    EXPECT_EQ(seen["/a/sub/g"].stamp, std::nullopt);
}

// A table written before digests were kept gets their column and keeps its times.
TEST(ModificationTimeTable, AnOlderTableGainsTheDigests)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("mtimes.db");
    {
        platform::sqlite::Database old;
        ASSERT_TRUE(old.open(file, {}));
        ASSERT_TRUE(old.prepare("CREATE TABLE main.mtimes (filepath VARCHAR PRIMARY KEY, mtime double)").run());
        ASSERT_TRUE(old.prepare("INSERT INTO main.mtimes (filepath,mtime) VALUES ('/kept', 3)").run());
    }
    QVModificationTimeTable table(file);
    EXPECT_EQ(table.mtimeOfFile("/kept"), 3.0);
    EXPECT_EQ(table.digestOfFile("/kept"), "");
    EXPECT_EQ(table.stampOfFile("/kept"), std::nullopt);
    table.setMtimeOfFile("/new", 4, "d", FileStamp{5, 6});
    EXPECT_EQ(table.digestOfFile("/new"), "d");
    EXPECT_EQ(table.stampOfFile("/new"), (FileStamp{5, 6}));
}

// A service started again while the one before still closes its table (the
// last connection takes the whole file to fold its log back in): the new
// table waits for the file instead of running without its records, which
// would take every file for one never transferred.
TEST(ModificationTimeTable, OpensOnceAnotherConnectionLetsGoOfTheFile)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("mtimes.db");
    {
        QVModificationTimeTable first(file);
        first.setMtimeOfFile("/kept", 3, "d");
    }
    platform::sqlite::Database holder;
    ASSERT_TRUE(holder.open(file, {.create = false, .writeAheadLog = true}));
    ASSERT_TRUE(holder.execute("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE(holder.execute("BEGIN IMMEDIATE"));
    ASSERT_TRUE(holder.execute("COMMIT"));

    std::promise<pid_t> opening;
    auto opened = std::async(std::launch::async, [&] {
        opening.set_value(pid_t(::gettid()));
        QVModificationTimeTable table(file);
        return std::make_pair(table.isOpen(), table.digestOfFile("/kept"));
    });
    const pid_t opener = opening.get_future().get();
    // Let go once the new table waits for the file (or has given up on it).
    while (opened.wait_for(std::chrono::seconds(0)) != std::future_status::ready && !isSleeping(opener))
        std::this_thread::yield();
    holder.close();
    const auto [isOpen, digest] = opened.get();
    EXPECT_TRUE(isOpen);
    EXPECT_EQ(digest, "d");
}

TEST(ModificationTimeTable, AnUnopenableDatabaseMakesEveryCallQuiet)
{
    QVModificationTimeTable table("/nonexistent-folder/for/sure/mtimes.db");
    EXPECT_FALSE(table.isOpen());
    table.setMtimeOfFile("/f", 3);
    EXPECT_EQ(table.mtimeOfFile("/f"), 0.0);
    table.deleteMTimeOfFile("/f");
    table.updatePathOfFileInMTimeTable("/f", "/g");
}

} // namespace
