// The remote snapshot as the service shows it (the engine's own, no copy)
// and its cache "remote_snap.db" after finished operations; with a fake
// engine that changes its snapshot as the real one does before it reports.
#include "services/backup/QNeoBackupDConfig.h"
#include "services/backup/qbackup_xpc.h"
#include "services/backup/tests/ServiceFixture.h"
#include "services/common/tests/SnapshotRows.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;


namespace {

// Folders carry size 0 here, so a count reported later for a folder cannot have come from these
// attributes.
QVariantMap folder() { return {{NSFileType, NSFileTypeDirectory}, {NSFileSize, quint64(0)}}; }
// The modification date is fixed, so the attributes do not vary from run to run.
QVariantMap file(quint64 size)
{
    return {{NSFileType, NSFileTypeRegular}, {NSFileSize, size},
            {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)}};
}

// Puts a small remote tree into the fake engine and has the service import it into the cache
// database, so a test starts with snapshot and cache in agreement. Tests then change the engine's
// snapshot, report an operation's end through complete() and compare info(), which asks the
// service, with rows(), which reads the database.
class SnapshotCacheTest : public ServiceFixture {
protected:
    // The base constructor has already started the service, and engine points to the fake by now.
    // The tree must be in place before the import, which fills the cache from it.
    SnapshotCacheTest()
    {
        DirSnapshot remote;
        remote.setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
        remote.addItemAtPath("/data", folder());
        remote.addItemAtPath("/data/a", folder());
        remote.addItemAtPath("/data/a/x", file(3));
        // A hidden file counts as an item too: /data/a holds x, .hidden and sub, which makes
        // three.
        remote.addItemAtPath("/data/a/.hidden", file(1));
        remote.addItemAtPath("/data/a/sub", folder());
        // Shares the leading characters of /data/a without lying beneath it. A delete or rename
        // that matched rows by bare prefix would take this one along.
        remote.addItemAtPath("/data/ab", file(2));
        // The apostrophe would end a quoted SQL string early if the path were pasted into a
        // statement unescaped.
        remote.addItemAtPath("/data/it's", file(4));
        engine->remoteSnapshot = remote;
        service->importRemoteSnapshotToDB();
    }

    // The reply has to arrive before remoteFileInfo returns, since the local answer is what gets
    // returned. The "unanswered" entry keeps a missing reply apart from an empty one: a test that
    // expects an empty map fails if nobody replied.
    QVariantMap info(const QString& path)
    {
        QVariantMap answer{{"unanswered", true}};
        service->remoteFileInfo(path, [&](const QVariantMap& reply) { answer = reply; });
        return answer;
    }

    // The cache's rows once those held back are written.
    QStringList rows()
    {
        service->writeHeldSnapshotRows();
        return writtenRows();
    }

    // Reads the database as it stands, without forcing held rows out. The last space-separated
    // field is cut off, leaving path and type, such as "/data/a/x 2" for a file and "/data/a 1"
    // for a folder. Counting from the end keeps paths with spaces whole.
    QStringList writtenRows()
    {
        QStringList pathsAndTypes;
        for (const QString& row : snapshotRows(service->cachedSnapshotDatabasePath()))
            pathsAndTypes << row.section(u' ', 0, -2);
        return pathsAndTypes;
    }

    // What the engine does to its snapshot before it reports an operation's end.
    void changeEngineSnapshot(const std::function<void(DirSnapshot&)>& change)
    {
        // The change runs with the engine's mutex held, so it must not call anything that takes
        // the same mutex again.
        QMutexLocker lock(&engine->mutex);
        change(*engine->remoteSnapshot);
    }

    // Plays the engine's part in reporting a finished operation, successful or not. The tests here
    // pass type 1 for an upload, 2 for a rename, 3 for a delete and 4 for a new folder. It leaves
    // the engine's snapshot alone, so a test that needs both changed calls changeEngineSnapshot
    // first.
    void complete(qint32 type, qint32 direction, const QString& path, bool successful, const QVariantMap& options = {},
                  const QString& additionalPath = QString())
    {
        const auto operation = QVSyncOperation::create(type, direction);
        operation->setPath(path);
        if (!additionalPath.isEmpty())
            operation->setAdditionalPath(additionalPath);
        operation->setOptions(options);
        operation->setSuccessful(successful);
        service->syncClientDidCompleteOperation(nullptr, operation.get());
    }

};

} // namespace

TEST_F(SnapshotCacheTest, RemoteFileInfoCountsAFoldersItemsAndRepliesOnce)
{
    const QVariantMap a = info("/data/a");
    // For a folder the size is its number of items, not bytes.
    EXPECT_EQ(a.value(NSFileSize).toULongLong(), 3u);
    EXPECT_EQ(a.value(DirSnapshotNodePathKey).toString(), QStringLiteral("/data/a"));
    EXPECT_EQ(info("/data/ab").value(NSFileSize).toULongLong(), 2u);
    // An unknown path and a null one both get a reply, and that reply is an empty map.
    EXPECT_TRUE(info("/data/none").isEmpty());
    EXPECT_TRUE(info(QString()).isEmpty());
    // The lookups above share one load of the engine's snapshot.
    EXPECT_EQ(engine->snapshotLoads, 1);
    EXPECT_TRUE(rows().contains("/data/a/x 2"));

    // The service keeps no copy: what the engine's snapshot holds now is what clients see.
    changeEngineSnapshot([](DirSnapshot& remote) { remote.addItemAtPath("/data/a/y", file(7)); });
    // No operation was reported for y, so the fourth item can only come from the engine's live
    // snapshot.
    EXPECT_EQ(info("/data/a").value(NSFileSize).toULongLong(), 4u);
    EXPECT_EQ(info("/data/a/y").value(NSFileSize).toULongLong(), 7u);
}

TEST_F(SnapshotCacheTest, DeletesTakeWholeFoldersAndKeepVersionOnlyDeletes)
{
    // Deleting just the versions leaves the file itself in place, so its row must stay.
    complete(3, 1, "/data/ab", true, {{"delete_type", "versions"}});
    EXPECT_TRUE(rows().contains("/data/ab 2"));
    // By the time the service hears of the delete, the folder is gone from the engine's
    // snapshot too, and nothing tells its kind any more: its rows go all the same.
    changeEngineSnapshot([](DirSnapshot& remote) { remote.removeItemAtPath("/data/a"); });
    complete(3, 1, "/data/a", true, {{"delete_type", "all"}});
    const QStringList left = rows();
    EXPECT_FALSE(left.contains("/data/a 1"));
    EXPECT_FALSE(left.contains("/data/a/x 2"));
    EXPECT_TRUE(left.contains("/data/ab 2"));
    // The engine's snapshot still holds this file, so its row goes on the strength of the reported
    // delete alone.
    complete(3, 1, "/data/it's", true, {{"delete_type", "all"}});
    EXPECT_FALSE(rows().contains("/data/it's 2"));
}

// After a failed delete the rows depend on what the server still has: a path it lists keeps its
// row, and one it no longer lists loses its row and those beneath it, as if the delete had
// succeeded.
TEST_F(SnapshotCacheTest, FailedDeletesFollowTheServer)
{
    engine->onServer = QStringList{"/data/ab", "/data/a"};
    complete(3, 1, "/data/ab", false, {{"delete_type", "all"}});
    EXPECT_TRUE(rows().contains("/data/ab 2"));
    engine->onServer = QStringList{"/data/ab"};
    changeEngineSnapshot([](DirSnapshot& remote) { remote.removeItemAtPath("/data/a"); });
    complete(3, 1, "/data/a", false, {{"delete_type", "all"}});
    const QStringList left = rows();
    EXPECT_FALSE(left.contains("/data/a 1"));
    EXPECT_FALSE(left.contains("/data/a/x 2"));
    EXPECT_TRUE(left.contains("/data/ab 2"));
}

TEST_F(SnapshotCacheTest, EmptiedFolderStaysAsAnEmptyFolder)
{
    changeEngineSnapshot([](DirSnapshot& remote) {
        remote.removeItemAtPath("/data/a");
        remote.addItemAtPath("/data/a", folder());
    });
    complete(3, 1, "/data/a/*", true, {{"delete_type", "all"}});
    const QVariantMap a = info("/data/a");
    EXPECT_EQ(a.value(NSFileType).toString(), NSFileTypeDirectory);
    EXPECT_EQ(a.value(NSFileSize).toULongLong(), 0u);
    const QStringList left = rows();
    EXPECT_TRUE(left.contains("/data/a 1"));
    EXPECT_FALSE(left.contains("/data/a/x 2"));
    EXPECT_TRUE(left.contains("/data/ab 2"));
}

TEST_F(SnapshotCacheTest, UploadAddsTheItemAndMayRemoveTheLocalFile)
{
    const QString local = home.filePath("report.txt");
    QFile source(local);
    // Without this stop, a file that was never created would pass the last check as removed.
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("12345");
    source.close();
    changeEngineSnapshot([&](DirSnapshot& remote) { remote.addItemAtPath(local, file(5)); });
    // The remote path and the local one are the same here, and removeAfterUpload asks for the
    // local file to go once the upload has succeeded.
    complete(1, 1, local, true, {{"removeAfterUpload", true}}, local);
    EXPECT_EQ(info(local).value(NSFileSize).toULongLong(), 5u);
    EXPECT_TRUE(rows().contains(local + " 2"));
    EXPECT_FALSE(QFile::exists(local));
}

TEST_F(SnapshotCacheTest, RemoteSnapshotIsHandedOutAsAPrivateTemporaryFileThatCloseRemoves)
{
    QString stem;
    // The reply is a path without its ".db" ending, which is also the form the loader below takes.
    service->remoteSnapshot([&](const QString& path) { stem = path; });
    ASSERT_FALSE(stem.isEmpty());
    EXPECT_TRUE(QFileInfo(stem).fileName().startsWith("temp_"));
    EXPECT_TRUE(QFile::exists(stem + ".db"));
    const DirSnapshot loaded = DirSnapshot::initWithContentsOfFileForDirectory(stem, "/", "backup");
    EXPECT_FALSE(loaded.attributesOfItemAtPath("/data/a/x").isEmpty());

    // Same folder and same "temp_" prefix, but not handed out by this service. Close must remove
    // its own files by name, not whatever matches the prefix.
    const QString foreign = QFileInfo(stem).path() + "/temp_of_another_process.db";
    QFile(foreign).open(QIODevice::WriteOnly);
    service->close();
    EXPECT_FALSE(QFile::exists(stem + ".db"));
    EXPECT_TRUE(QFile::exists(foreign));
}

// The cache is trusted at the next start after a clean close: rows held back
// are written by close, and rows of operations that end afterwards at once;
// without either, they follow a moment later.
TEST_F(SnapshotCacheTest, RowsHeldBackAreWrittenByCloseAndLaterOnesAtOnce)
{
    // The engine's snapshot changes first and the report follows, in the order the real engine
    // keeps.
    const auto createFolder = [this](const QString& path) {
        changeEngineSnapshot([&](DirSnapshot& remote) { remote.addItemAtPath(path, folder()); });
        complete(4, 1, path, true);
    };
    createFolder("/data/late");
    const QDeadlineTimer deadline(20s);
    // Polls with writtenRows because rows() would force the write and hide whether it happens by
    // itself. The check after the loop reads once more, so running out of time shows as a failure
    // there.
    while (!writtenRows().contains("/data/late 1") && !deadline.hasExpired())
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(writtenRows().contains("/data/late 1"));

    createFolder("/data/first");
    service->close();
    EXPECT_TRUE(writtenRows().contains("/data/first 1"));
    createFolder("/data/second");
    // No polling here: after close the row must be in the database by the time the report returns.
    EXPECT_TRUE(writtenRows().contains("/data/second 1"));
}

// The service ends the engine's operations before its snapshot queue goes:
// an upload that ends meanwhile still reaches the cache, held rows included.
TEST_F(SnapshotCacheTest, OperationsEndingAsTheServiceGoesStillReachTheCache)
{
    // unique_ptr::reset clears its pointer before it deletes the object, so service would be null
    // inside the callback. The raw pointer still reaches the object while its destructor runs.
    qbackup_xpc* const ending = service.get();
    engine->onEndOperations = [ending] {
        const auto operation = QVSyncOperation::create(4, 1);
        operation->setPath("/data/last");
        operation->setSuccessful(true);
        ending->syncClientDidCompleteOperation(nullptr, operation.get());
    };
    // Asked for beforehand, as there is no service left to ask after the reset.
    const QString database = service->cachedSnapshotDatabasePath();
    service.reset();
    // Exactly one row is wanted, so a lost row and a doubled one both fail. The space after the
    // name keeps out longer names that begin the same way.
    EXPECT_TRUE(snapshotRows(database).filter(QRegularExpression("^/data/last ")).size() == 1);
}

TEST_F(SnapshotCacheTest, RenamedFolderTakesItsRowsAlong)
{
    changeEngineSnapshot([](DirSnapshot& remote) { remote.moveItemAtPath("/data/a", "/data/b"); });
    // The old name goes in as the path and the new one as the additional path.
    complete(2, 1, "/data/a", true, {}, "/data/b");
    EXPECT_TRUE(info("/data/a").isEmpty());
    EXPECT_EQ(info("/data/b").value(NSFileType).toString(), NSFileTypeDirectory);
    const QStringList left = rows();
    EXPECT_FALSE(left.contains("/data/a 1"));
    EXPECT_FALSE(left.contains("/data/a/x 2")) << "rows beneath the old name would come back on the next load";
    EXPECT_TRUE(left.contains("/data/b 1"));
    EXPECT_TRUE(left.contains("/data/ab 2"));
}

TEST_F(SnapshotCacheTest, TheCacheAndTheServiceFolderArePrivate)
{
    const QFileInfo database(service->cachedSnapshotDatabasePath());
    ASSERT_TRUE(database.exists());
    // This local hides the fixture's info() helper for the rest of the test.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(database.filePath()).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(database.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}
