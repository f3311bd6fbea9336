/*
 * Exercises the backup history through the BackupSet calls, the CDHelper context calls, second
 * DataAccess stacks over the same file, and HistoryStore on a file of its own. The
 * HistoryStoreTest cases share one store in a temporary home, so the fixture empties it and
 * restarts the log capture before each case. Log lines go from the sink through captureLog() into
 * logLines; takeLog() hands them over and clears them, so a count covers just the calls since the
 * previous takeLog(). One case also runs two writer processes against the store.
 */
#include "core/history/BackupSet.h"
#include "core/history/CDHelper.h"
#include "core/history/DataAccess.h"
#include "core/history/HistoryStore.h"
#include "platform/sqlite/Database.h"
#include "platform/log/Log.h"
#include "platform/testsupport/TemporaryHome.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The shared store of this process lives in one temporary home for the whole program.
class HistoryHome : public ::testing::Environment {
public:
    void SetUp() override { m_home = std::make_unique<platform::testing::TemporaryHome>(); }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<platform::testing::TemporaryHome> m_home;
};
// Registration happens during static initialization, before the tests are run. GoogleTest takes
// ownership of the environment, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const kHistoryHome = ::testing::AddGlobalTestEnvironment(new HistoryHome);

// Guards logLines, because the sink may be called from a thread other than the one that runs the
// test.
QMutex logLock;
QStringList logLines;

void captureLog(const QString& line)
{
    QMutexLocker locker(&logLock);
    logLines << line;
}

QStringList takeLog()
{
    QMutexLocker locker(&logLock);
    // The exchange empties the list under the same lock, so a line logged meanwhile lands either
    // in this result or in the next one, not in both.
    return std::exchange(logLines, {});
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits, so a plain private file compares equal to 0600.
    return info.st_mode & 07777;
}

// A moment in the hour after 12:00 UTC, so minute must stay within 0 to 59: at(1, 250) is
// 12:01:00.250. Fixed dates make the expected order independent of the clock.
QDateTime at(int minute, int millisecond = 0)
{
    return QDateTime(QDate(2024, 3, 1), QTime(12, minute, 0, millisecond), Qt::UTC);
}

// Each number gets its own multiple of scale, so swapped fields would show up in a comparison:
// scale 10 gives 10, 20, 30 and 40. Sorting by diffsize therefore follows the scale, not the date.
BackupSetData session(const QString& id, const QString& path, const QDateTime& date, qint64 scale = 1)
{
    BackupSetData data;
    data.setBackupset_session_id(id);
    data.setBackupset_path(path);
    data.setAdded_or_modified(1 * scale);
    data.setDiffsize(2 * scale);
    data.setTotal_scanned_files(3 * scale);
    data.setTotal_scanned_size(4 * scale);
    data.setBackupset_completed_date(date);
    return data;
}

QStringList sessionIds(const QList<BackupSetRef>& sets)
{
    QStringList ids;
    for (const BackupSetRef& set : sets)
        ids << set->backupset_session_id();
    return ids;
}

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The capture is off while the leftovers of the previous case are deleted, so the clean-up
        // leaves no lines in the log.
        platform::log::setSink(nullptr);
        for (const BackupSetRef& set : CDHelper::list(BackupSet::kEntityName))
            CDHelper::deleteObject(set);
        // Deletions stay in the context until it is saved; without this the rows would remain in
        // the file for other stacks to read.
        CDHelper::saveContext();
        ASSERT_TRUE(CDHelper::list(BackupSet::kEntityName).isEmpty());
        platform::log::setSink(captureLog);
        // Drops lines that an earlier case captured but did not take.
        takeLog();
    }
    void TearDown() override { platform::log::setSink(nullptr); }
};

TEST_F(HistoryStoreTest, LivesInTheBackupServiceDataFolder)
{
    EXPECT_TRUE(DataAccess::sharedInstance().storeFilePath().endsWith(QLatin1String("/QBackupD/QuarnDrive.sqlite")));
    EXPECT_TRUE(QFile::exists(DataAccess::sharedInstance().storeFilePath()));
    EXPECT_TRUE(DataAccess::sharedInstance().persistentStoreError().isNull());
    // Nothing of the account's history is readable by another local user.
    const QFileInfo store(DataAccess::sharedInstance().storeFilePath());
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
    EXPECT_EQ(modeOf(store.path()), 0700u);
}

TEST_F(HistoryStoreTest, EmptyStoreHasNoLastSessionAndSaysNothing)
{
    EXPECT_EQ(BackupSet::getLastBackupSet(), nullptr);
    EXPECT_TRUE(BackupSet::getAllBackups().isEmpty());
    EXPECT_TRUE(takeLog().isEmpty());
}

TEST_F(HistoryStoreTest, SessionsAreListedByCompletionDate)
{
    // Saved in the order b, c, a with dates 2, 3, 1, so that insertion order, date order and size
    // order all differ and each expectation below can tell them apart.
    BackupSet::saveBackupSetWithBackupSetData(session("b", "/p", at(2), 10));
    BackupSet::saveBackupSetWithBackupSetData(session("c", "/p", at(3), 100));
    BackupSet::saveBackupSetWithBackupSetData(session("a", "/q", at(1)));
    const QStringList log = takeLog();
    EXPECT_TRUE(log.filter("-----backupset sessionId: b").size() == 1);
    // One line for each of the three saves.
    EXPECT_EQ(log.filter("CoreData Saved Correctly").size(), 3);

    EXPECT_EQ(sessionIds(BackupSet::getAllBackups()), (QStringList {"a", "b", "c"}));
    const BackupSetRef last = BackupSet::getLastBackupSet();
    ASSERT_NE(last, nullptr);
    // Compares the whole record, not just the id; scale 100 makes its numbers differ from those of
    // the other two sessions.
    EXPECT_EQ(last->asData(), session("c", "/p", at(3), 100));
    // The log was emptied after the saves, so this covers the two lookups above, which together
    // report the count once.
    EXPECT_EQ(takeLog().filter("BackupSets Count: 3").size(), 1);

    // The sizes are 20 for b, 200 for c and 2 for a, which gives c, b, a in descending order.
    EXPECT_EQ(sessionIds(CDHelper::listSort(BackupSet::kEntityName, "diffsize", false)), (QStringList {"c", "b", "a"}));
    // An unknown sort key is no error: the rows come back in the order they were inserted.
    EXPECT_EQ(sessionIds(CDHelper::listSort(BackupSet::kEntityName, "no such key", true)), (QStringList {"b", "c", "a"}));
    EXPECT_EQ(sessionIds(CDHelper::sortArray(BackupSet::getAllBackups(), "backupset_session_id", false)),
              (QStringList {"c", "b", "a"}));
    EXPECT_TRUE(CDHelper::list("Unknown").isEmpty());
}

TEST_F(HistoryStoreTest, PathLookupIsExactEquality)
{
    // Two sessions share this path, so the lookup has to choose the later date, at(5). The
    // remaining paths differ from it in case, in a wildcard character or in SQL punctuation.
    BackupSet::saveBackupSetWithBackupSetData(session("old", "/Users/a/Docs", at(1)));
    BackupSet::saveBackupSetWithBackupSetData(session("new", "/Users/a/Docs", at(5)));
    BackupSet::saveBackupSetWithBackupSetData(session("case", "/users/A/docs", at(9)));
    BackupSet::saveBackupSetWithBackupSetData(session("star", "/Users/a/D*", at(9)));
    BackupSet::saveBackupSetWithBackupSetData(session("quote", "/it's; DROP TABLE BackupSet", at(9)));
    // Discards the lines of the saves, so the count after the loop sees the lookups alone.
    takeLog();

    const std::pair<const char*, const char*> cases[] = {
        {"/Users/a/Docs", "new"},
        {"/users/A/docs", "case"},
        {"/Users/a/D*", "star"},   // a star is a character, not a wildcard
        {"/Users/a/D?cs", nullptr},
        {"/users/a/docs", nullptr},
        {"/Users/a/Docs/", nullptr},
        {"/it's; DROP TABLE BackupSet", "quote"},
    };
    for (const auto& [path, expected] : cases) {
        const BackupSetRef found = BackupSet::getLastBackupSetwithPath(path);
        if (expected) {
            ASSERT_NE(found, nullptr) << path;
            EXPECT_EQ(found->backupset_session_id(), QLatin1String(expected)) << path;
        } else {
            EXPECT_EQ(found, nullptr) << path;
        }
    }
    // Only the first case matches two rows, old and new; the other hits match one each.
    EXPECT_EQ(takeLog().filter("Selected BackupSets Count: 2").size(), 1);
    // All five rows are still there, so the quote and the SQL text in the last path were handled
    // as plain data.
    EXPECT_EQ(BackupSet::getAllBackups().size(), 5);
}

TEST_F(HistoryStoreTest, UpdateDateMovesTheNewestSessionOfThePath)
{
    BackupSet::saveBackupSetWithBackupSetData(session("old", "/p", at(1)));
    BackupSet::saveBackupSetWithBackupSetData(session("new", "/p", at(2)));
    BackupSet::saveBackupSetWithBackupSetData(session("other", "/q", at(3)));

    // Only the path and the date of the argument matter here: the newest session of /p moves from
    // minute 2 to minute 30 and so passes other at minute 3. The id "ignored" is not stored, and
    // old keeps its date.
    BackupSet::saveBackupSetWithUpdateDate(session("ignored", "/p", at(30)));
    EXPECT_EQ(sessionIds(BackupSet::getAllBackups()), (QStringList {"old", "other", "new"}));
    EXPECT_EQ(BackupSet::getLastBackupSet()->backupset_completed_date(), at(30));

    // Another stack over the same file (as the main application has) sees it.
    DataAccess reader(DataAccess::applicationSupportDirectory());
    // Sorted by completion date, ascending, to match the order that getAllBackups() gives above.
    HistoryContext::FetchRequest request {"backupset_completed_date", true, {}};
    const auto stored = reader.managedObjectContext()->fetch(request, nullptr);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(sessionIds(*stored), (QStringList {"old", "other", "new"}));

    // A path without sessions changes nothing: no row is added, and the newest date stays at
    // minute 30.
    BackupSet::saveBackupSetWithUpdateDate(session("x", "/none", at(40)));
    EXPECT_EQ(sessionIds(BackupSet::getAllBackups()), (QStringList {"old", "other", "new"}));
    EXPECT_EQ(BackupSet::getLastBackupSet()->backupset_completed_date(), at(30));
}

TEST_F(HistoryStoreTest, DateLookupIsExact)
{
    BackupSet::saveBackupSetWithBackupSetData(session("first", "/p", at(1, 250)));
    // Same instant as first but saved later; the lookup is expected to return the one inserted
    // first.
    BackupSet::saveBackupSetWithBackupSetData(session("twin", "/q", at(1, 250)));
    const BackupSetRef found = BackupSet::backupSetWithDate(at(1, 250));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->backupset_session_id(), QLatin1String("first"));
    // One millisecond off is already no match, so dates must be stored with millisecond precision.
    EXPECT_EQ(BackupSet::backupSetWithDate(at(1, 251)), nullptr);
    // The same instant written as 13:01:00.250 at UTC+1 still matches: the comparison is by
    // instant, not by clock reading.
    EXPECT_EQ(BackupSet::backupSetWithDate(at(1, 250).toTimeZone(QTimeZone(3600)))->backupset_session_id(),
              QLatin1String("first"));
}

TEST_F(HistoryStoreTest, UnsavedChangesStayInTheContextUntilSaved)
{
    // A second stack in this same process stands in for another process: it has its own context
    // and sees only what has been saved to the file.
    DataAccess otherProcess(DataAccess::applicationSupportDirectory());
    const auto storedCount = [&otherProcess] {
        // Fetches anew on each call. A failed fetch counts as 0 here, so the expectations of 1 are
        // the ones that prove the reading works.
        return otherProcess.managedObjectContext()->fetch({}, nullptr).value_or(QList<BackupSetRef>()).size();
    };

    const BackupSetRef pending = BackupSet::createWithDate(at(7));
    ASSERT_NE(pending, nullptr);
    pending->setBackupset_path("/pending");
    EXPECT_EQ(BackupSet::getAllBackups().size(), 1);  // this context sees its own inserts
    // The lookup finds the path that was set after the insert, although neither has been saved,
    // and returns the very object that is pending.
    EXPECT_EQ(BackupSet::getLastBackupSetwithPath("/pending"), pending);
    EXPECT_EQ(storedCount(), 0);

    // Deleting an object that was not saved yet simply takes its insert back.
    CDHelper::deleteObject(pending);
    EXPECT_TRUE(BackupSet::getAllBackups().isEmpty());

    const BackupSetRef kept = BackupSet::createWithDate(at(8));
    CDHelper::saveContext();
    EXPECT_EQ(storedCount(), 1);

    // Setting a field marks a change in the context only; the save below is what carries it to the
    // file.
    kept->setDiffsize(99);
    CDHelper::saveContext();
    // This stack has already read the row with its old size, so the fetch must bring the new value
    // rather than repeat the earlier one.
    EXPECT_EQ(otherProcess.managedObjectContext()->fetch({}, nullptr)->first()->diffsize(), 99);

    CDHelper::deleteObject(kept);
    // The row stays visible to others until the deletion is saved, just as an insert stays hidden.
    EXPECT_EQ(storedCount(), 1);
    CDHelper::saveContext();
    EXPECT_EQ(storedCount(), 0);
}

TEST_F(HistoryStoreTest, StoreThatCannotBeOpenedGivesTheSavedDataError)
{
    // A regular file sits where a parent folder is needed, so the folder below it cannot be
    // created whatever the user's rights are.
    const QString blocker = DataAccess::applicationSupportDirectory() + "/not-a-folder";
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    DataAccess broken(blocker + "/QBackupD");
    const platform::Error error = broken.persistentStoreError();
    EXPECT_EQ(error.domain, QLatin1String("YOUR_ERROR_DOMAIN"));
    EXPECT_EQ(error.code, 9999);
    EXPECT_TRUE(error.message.contains("Failed to initialize the application's saved data"));
    EXPECT_EQ(takeLog().filter("Unresolved error").size(), 1);

    // The context exists even without a store, so callers need no null check; the failure shows in
    // its results instead. A fetch gives no value, which differs from an empty list, and a save
    // returns false and fills in the error.
    HistoryContext* context = broken.managedObjectContext();
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(context->fetch({}, nullptr).has_value());
    context->insertNewObject();
    platform::Error saveError;
    EXPECT_FALSE(context->save(&saveError));
    EXPECT_FALSE(saveError.isNull());
    // The blocker lies in the data folder shared by the cases, so it must not stay behind.
    QFile::remove(blocker);
}

TEST_F(HistoryStoreTest, TwoProcessesShareTheStore)
{
    constexpr int kSessionsPerWriter = 150;
    constexpr int kPollMilliseconds = 5;
    QList<QProcess*> writers;
    for (const QString& tag : {QStringLiteral("one"), QStringLiteral("two")}) {
        auto* writer = new QProcess;
        // The writer prints failed operations to its standard error; forwarding it puts them into
        // the output of this test.
        writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer->start(QStringLiteral(HISTORY_WRITER), {QString::number(kSessionsPerWriter), tag});
        ASSERT_TRUE(writer->waitForStarted());
        writers << writer;
    }
    // Read (and now and then write) while both writers are busy.
    qsizetype lastCount = 0;
    int ownWrites = 0;
    // QProcess updates its state only while events are processed or a wait function runs. No event
    // loop runs here, so the waitForFinished() calls in the loop below are what lets this turn
    // false.
    const auto running = [&writers] {
        return std::any_of(writers.begin(), writers.end(),
                           [](QProcess* p) { return p->state() != QProcess::NotRunning; });
    };
    while (running()) {
        const qsizetype count = BackupSet::getAllBackups().size();
        // Nobody deletes during the run, so a smaller count would mean that a read missed rows
        // already committed.
        EXPECT_GE(count, lastCount);
        lastCount = count;
        // At most 20 own writes. Fewer happen when the writers finish early, which is why the
        // final sum uses ownWrites rather than 20.
        if (ownWrites < 20)
            BackupSet::saveBackupSetWithBackupSetData(session(QString::number(ownWrites++), "/main", at(0)));
        for (QProcess* writer : writers)
            writer->waitForFinished(kPollMilliseconds);
    }
    for (QProcess* writer : writers) {
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        // The writer exits with 1 if its log showed a failed read or write, so 0 covers its side
        // of the load.
        EXPECT_EQ(writer->exitCode(), 0);
        delete writer;
    }
    // Holds the lines of this process alone; the writers report through their exit codes.
    const QStringList log = takeLog();
    EXPECT_TRUE(log.filter("error").isEmpty()) << qPrintable(log.filter("error").join('\n'));
    EXPECT_TRUE(log.filter("Couldn't save").isEmpty());
    // With 150 sessions per writer and all 20 own writes done, this is 320: no session is lost or
    // stored twice.
    EXPECT_EQ(BackupSet::getAllBackups().size(), 2 * kSessionsPerWriter + ownWrites);
    // Each writer numbers its sessions from 0 under its own path, so the last one of "two" is
    // two-149.
    EXPECT_EQ(BackupSet::getLastBackupSetwithPath("/home/user/two")->backupset_session_id(),
              QStringLiteral("two-%1").arg(kSessionsPerWriter - 1));
}

// A store written before failed sessions were kept opens with its sessions
// read as completed; a failed session keeps its count of failed items.
TEST(HistoryStoreFormat, EarlierStoreGainsTheFailedItemsColumn)
{
    // Works on a file of its own through HistoryStore directly, so it needs neither the fixture
    // nor the shared store.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("history.sqlite"));
    {
        // The block ends the life of this database object before HistoryStore opens the same file.
        platform::sqlite::Database earlier;
        ASSERT_TRUE(earlier.open(file, {}));
        // The earlier table, without a column for failed items; the row inserted next therefore
        // carries no such count.
        ASSERT_TRUE(earlier.execute(
            "CREATE TABLE BackupSet (id INTEGER PRIMARY KEY, backupset_session_id TEXT, backupset_path TEXT,"
            " added_or_modified INTEGER NOT NULL DEFAULT 0, diffsize INTEGER NOT NULL DEFAULT 0,"
            " total_scanned_files INTEGER NOT NULL DEFAULT 0, total_scanned_size INTEGER NOT NULL DEFAULT 0,"
            " backupset_completed_date INTEGER)"));
        ASSERT_TRUE(earlier.execute("INSERT INTO BackupSet (backupset_session_id, backupset_path, diffsize,"
                                    " backupset_completed_date) VALUES ('old', '/p', 2, 1709294400000)"));
    }
    // The second round opens the file that the first one changed, so adding the column must not be
    // attempted blindly again.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "first opening adds the column" : "a later opening finds it");
        HistoryStore store;
        ASSERT_TRUE(store.open(file)) << qPrintable(store.lastOpenError().description());
        // The failed session is written in the first round only, so both rounds expect two rows.
        if (opening == 0) {
            BackupSetData failed = session("failed", "/p", at(5));
            failed.setBackupset_failed_items(3);
            const auto transaction = store.beginWrite(nullptr);
            ASSERT_NE(transaction, nullptr);
            ASSERT_TRUE(store.insertRow(failed, nullptr).has_value());
            // The insert takes effect with this commit; the second round can read the row only if
            // it reached the file.
            ASSERT_TRUE(store.commit(*transaction, nullptr));
        }
        const auto rows = store.select({}, nullptr);
        ASSERT_TRUE(rows.has_value());
        ASSERT_EQ(rows->size(), 2);
        EXPECT_EQ(rows->at(0).values.backupset_session_id(), QStringLiteral("old"));
        // The old row had no count when the column was added and must read as completed, while the
        // three failed items of the other row make it incomplete.
        EXPECT_TRUE(rows->at(0).values.isComplete());
        EXPECT_EQ(rows->at(1).values.backupset_failed_items(), 3);
        EXPECT_FALSE(rows->at(1).values.isComplete());
    }
}

} // namespace
