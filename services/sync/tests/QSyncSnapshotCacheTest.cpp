// The service's cached remote snapshot as its engine uses it: the first start
// writes the fetched tree, change lists move rows and cursor together, and a
// process that ends at any moment leaves a cache whose cursor is never ahead
// of its rows.
#include "services/sync/tests/SyncServiceFixture.h"

#include "services/common/tests/SnapshotRows.h"
#include "services/sync/RemoteSnapshotCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

QVariantMap fileOfSize(quint64 size) { return {{NSFileType, NSFileTypeRegular}, {NSFileSize, size}}; }

class SyncSnapshotCacheTest : public SyncServiceFixture {
protected:
    QString database() const { return service->cachedSnapshotFilepath() + ".db"; }
    bool rowExists(const QString& path) const
    {
        return snapshotRows(database()).filter(QRegularExpression("^" + QRegularExpression::escape(path) + " ")).size() == 1;
    }

    // What the engine does after it fetched the tree, or after a change list.
    void fetched(const DirSnapshot& tree, qint32 cursor)
    {
        EXPECT_EQ(service->getCachedSnapshot(), nullptr);
        service->cacheSnapshot(tree, cursor);
    }
    void changeList(const QVariantList& updates, qint32 cursor, bool killedBeforeRows = false)
    {
        ASSERT_TRUE(engine->remoteSnapshot->updateWithArray(updates));
        service->cacheSnapshot(*engine->remoteSnapshot, cursor);
        if (!killedBeforeRows)
            service->remoteSnapshotChanged(updates);
    }
    void executeOnCache(const char* sql) const
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(database()).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    static QVariantMap added(const QString& path, quint64 size)
    {
        return {{"type", "add"}, {"path", path}, {"metadata", QVariantMap{{"size", size}, {"mtime", 1700000000}}}};
    }
};

} // namespace

TEST_F(SyncSnapshotCacheTest, TheFirstStartWritesTheFetchedTreeWithItsCursor)
{
    service->prepareRemoteSnapshot();
    EXPECT_EQ(service->getCachedSnapshotCursor(), 0);
    fetched(remote, 5);
    EXPECT_TRUE(rowExists("/Docs"));

    makeService();
    const auto cached = service->getCachedSnapshot();
    ASSERT_TRUE(cached);
    EXPECT_FALSE(cached->attributesOfItemAtPath("/Docs").isEmpty());
    EXPECT_EQ(service->getCachedSnapshotCursor(), 5);
}

TEST_F(SyncSnapshotCacheTest, NoRemoteChangeIsLostWhenTheProcessEndsBetweenTwoChangeLists)
{
    service->prepareRemoteSnapshot();
    fetched(remote, 5);
    changeList({added("/Docs/first.txt", 3)}, 6);
    EXPECT_TRUE(rowExists("/Docs/first.txt"));
    // Killed after the engine noted the second cursor, before its rows were written.
    changeList({added("/Docs/second.txt", 4)}, 7, true);

    makeService();
    const auto cached = service->getCachedSnapshot();
    ASSERT_TRUE(cached);
    EXPECT_FALSE(cached->attributesOfItemAtPath("/Docs/first.txt").isEmpty());
    EXPECT_TRUE(cached->attributesOfItemAtPath("/Docs/second.txt").isEmpty());
    EXPECT_EQ(service->getCachedSnapshotCursor(), 6) << "the second change list is asked for again";
}

TEST_F(SyncSnapshotCacheTest, AnInterruptedWriteIsNoCacheAndIsWrittenAgain)
{
    service->prepareRemoteSnapshot();
    fetched(remote, 5);
    ASSERT_NO_FATAL_FAILURE(executeOnCache("UPDATE STATUS SET Status = 2"));
    // The older plain form beside an incomplete database is removed at start.
    QFile plain(service->cachedSnapshotFilepath());
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    makeService();
    service->prepareRemoteSnapshot();
    EXPECT_FALSE(QFileInfo::exists(service->cachedSnapshotFilepath()));
    EXPECT_EQ(service->getCachedSnapshot(), nullptr);
    EXPECT_EQ(service->getCachedSnapshotCursor(), 0);
    DirSnapshot tree = remote;
    tree.addItemAtPath("/Docs/later.txt", fileOfSize(1));
    service->cacheSnapshot(tree, 9);

    makeService();
    ASSERT_TRUE(service->getCachedSnapshot());
    EXPECT_EQ(service->getCachedSnapshotCursor(), 9);
    EXPECT_TRUE(rowExists("/Docs/later.txt"));
}

// A delete by way of the server's trash moves the cached rows before the change list tells of it;
// the note that the move was made here outlives a restart with them. Else the list's entry, read
// after the restart, would move into the trash the file made again at the old place since.
TEST_F(SyncSnapshotCacheTest, AMoveIntoTheTrashMadeHereIsStillKnownAfterARestart)
{
    remote.addItemAtPath("/Docs/a.txt", fileOfSize(3));
    remote.addItemAtPath("/Trash", {{NSFileType, NSFileTypeDirectory}, {NSFileSize, quint64(0)}});
    makeService();
    service->prepareRemoteSnapshot();
    fetched(remote, 5);
    const auto completed = [this](qint32 type, const QString& path, const QString& additionalPath,
                                  const QVariantMap& options) {
        auto done = QVSyncOperation::create(type, QVSyncOperation::kDirectionUpload);
        done->setPath(path);
        done->setAdditionalPath(additionalPath);
        done->setOptions(options);
        done->setSuccessful(true);
        service->syncClientDidCompleteOperation(nullptr, done.get());
    };
    {
        QMutexLocker lock(&engine->mutex);
        engine->remoteSnapshot->moveItemMadeHere("/Docs/a.txt", "/Trash/a.txt");
        engine->remoteSnapshot->addItemAtPath("/Docs/a.txt", fileOfSize(9));
    }
    completed(QVSyncOperation::kTypeDelete, "/Docs/a.txt", "/Trash/a.txt", {{"trash", true}});
    completed(QVSyncOperation::kTypeSync, home.filePath("Docs/a.txt"), "/Docs/a.txt", {});
    service->close();

    makeService();
    const auto cached = service->getCachedSnapshot();
    ASSERT_TRUE(cached);
    ASSERT_EQ(service->getCachedSnapshotCursor(), 5);
    ASSERT_TRUE(cached->updateWithArray({QVariantMap{
        {"type", "move"}, {"path", "/Docs/a.txt"}, {"additional_path", "/Trash/a.txt"}}}));
    EXPECT_EQ(cached->attributesOfItemAtPath("/Docs/a.txt").value(NSFileSize).toULongLong(), 9u)
        << "the file made again stays where the entry's move was";
    EXPECT_EQ(cached->attributesOfItemAtPath("/Trash/a.txt").value(NSFileSize).toULongLong(), 3u);
    EXPECT_TRUE(cached->trashMovesMadeHere().isEmpty()) << "the entry came: its note is used up";
}

// The fetches a change list makes due (files here of the size and second the
// list gives them, whose contents only a fetch compares) outlive a write of
// the list's rows that failed, after which the cache is written whole, and
// that whole write: a process that ends before the fetches still makes them
// at its next start, whatever became of the rows.
TEST_F(SyncSnapshotCacheTest, FetchesDueOutliveAChangeListWhoseRowsWereNotWritten)
{
    setFolders({{"/Docs", local("Docs")}});
    ASSERT_TRUE(QDir().mkpath(local("Docs")));
    for (const char* name : {"Docs/x.txt", "Docs/y.txt"}) {
        QFile here(local(name));
        ASSERT_TRUE(here.open(QIODevice::WriteOnly) && here.write("abc") == 3 && here.flush()
                    && here.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000), QFileDevice::FileModificationTime));
    }
    makeService();
    service->prepareRemoteSnapshot();
    fetched(remote, 5);
    executeOnCache("CREATE TRIGGER refuse BEFORE INSERT ON CURSOR BEGIN SELECT RAISE(ABORT, 'refused'); END");
    changeList({added("/Docs/x.txt", 3)}, 6);
    executeOnCache("DROP TRIGGER refuse");
    changeList({added("/Docs/y.txt", 3)}, 7);
    EXPECT_TRUE(rowExists("/Docs/x.txt")) << "written whole at the next list";
    EXPECT_EQ(RemoteSnapshotCache(service->cachedSnapshotFilepath()).fetchesDue(),
              (QStringList{"/Docs/x.txt", "/Docs/y.txt"}));
}
