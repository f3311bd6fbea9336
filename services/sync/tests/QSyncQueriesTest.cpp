// The remote-tree queries of the service object over a fake engine: what the
// engine's remote tree and its pending work give the service's clients, and
// the remote snapshot handed out as a private file.
#include "services/sync/tests/SyncServiceFixture.h"

#include "services/common/ServiceOperations.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/paths/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Asks the service about the remote tree and checks each reply against what the fake engine holds:
// its remote snapshot plus the operations still queued in it. The tests fill the remote tree,
// start the service, then change the engine's own lists under its mutex and ask again, so a
// correct answer cannot come from a notification to the service. The last test has the snapshot
// written to disk and follows that file until close. The small query helpers return what a
// callback delivered, so they work only for replies given before the call returns.
class SyncQueriesTest : public SyncServiceFixture {
protected:
    // Pushes straight into the engine's list, past the service, which can learn of the work only
    // by looking there when asked.
    void queue(qint32 type, qint32 direction, const QString& path, const QString& additionalPath = QString())
    {
        QMutexLocker lock(&engine->mutex);
        engine->operations.push_back(serviceoperations::makeOperation(type, direction, path, additionalPath));
    }

    QStringList listing(const QString& folder)
    {
        QStringList paths;
        service->contentOfDirectoryAtPath(folder, false, false, [&](const QVariantList& items) {
            for (const QVariant& item : items)
                paths << item.toMap().value(DirSnapshotNodePathKey).toString();
        });
        return paths;
    }

    // The answer starts as false, so a true result also proves that the callback ran.
    bool pending(const QString& path)
    {
        bool answer = false;
        service->pendingOperationOnRemotePath(path, [&](bool reply) { answer = reply; });
        return answer;
    }
};

// lstat reports a symbolic link itself instead of its target. The mask keeps the permission,
// setuid, setgid and sticky bits, and a failed call gives 0, which matches neither mode expected
// below.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

TEST_F(SyncQueriesTest, QueriesAnswerFromTheEnginesTreeAndPendingWork)
{
    remote.addItemAtPath("/Docs/a.txt", {{NSFileType, NSFileTypeRegular}, {NSFileSize, quint64(3)}});
    remote.addItemAtPath("/Trash", {{NSFileType, NSFileTypeDirectory}, {NSFileSize, quint64(0)}});
    makeService();
    setFolders({{"/Docs", local("Docs")}});
    start();
    EXPECT_TRUE(pending("/Docs/new.txt")) << "not known to the tree yet";
    EXPECT_FALSE(pending("/Docs/a.txt"));

    queue(QVSyncOperation::kTypeCreateDirectory, QVSyncOperation::kDirectionUpload, "/Made");
    queue(QVSyncOperation::kTypeDelete, QVSyncOperation::kDirectionUpload, "/Docs/a.txt");
    // The queued folder is listed although the tree does not hold it yet.
    EXPECT_EQ(listing("/"), (QStringList{"/Docs", "/Made", "/Trash"}));
    EXPECT_TRUE(pending("/Docs/a.txt"));
    QVariantList outside;
    service->directoriesNotInSyncAtRemoteDirecory("/", [&](const QVariantList& reply) { outside = reply; });
    EXPECT_EQ(outside, (QVariantList{"/Made"}));
    // Starting at -1 tells a missing reply from a count of zero. The 3 are /Docs, /Trash and the
    // queued /Made.
    qint64 count = -1;
    service->countDirectoriesAtPath("/", [&](qint64 reply) { count = reply; });
    EXPECT_EQ(count, 3);
    QVariantMap info;
    service->remoteFileInfo("/Docs", [&](const QVariantMap& reply) { info = reply; });
    // A folder's size is its number of items, not bytes: /Docs holds one file of 3 bytes and gives
    // 1, even with that file's delete still queued.
    EXPECT_EQ(info.value(NSFileSize).toULongLong(), 1u);
}

// The service keeps no tree of its own: what the engine changes in its snapshot
// (an operation's end, before any report of it) is what the next question sees.
TEST_F(SyncQueriesTest, QueriesSeeTheEnginesTreeAsItChanges)
{
    remote.addItemAtPath("/Docs/old.txt", {{NSFileType, NSFileTypeRegular}, {NSFileSize, quint64(3)}});
    makeService();
    start();
    EXPECT_EQ(listing("/Docs"), (QStringList{"/Docs/old.txt"}));
    {
        QMutexLocker lock(&engine->mutex);
        engine->remoteSnapshot->moveItemAtPath("/Docs/old.txt", "/Docs/new.txt");
        engine->remoteSnapshot->addItemAtPath("/Docs/sub", {{NSFileType, NSFileTypeDirectory}, {NSFileSize, quint64(0)}});
    }
    EXPECT_EQ(listing("/Docs"), (QStringList{"/Docs/new.txt", "/Docs/sub"}));
    EXPECT_FALSE(pending("/Docs/new.txt"));
    QVariantMap info;
    service->remoteFileInfo("/Docs", [&](const QVariantMap& reply) { info = reply; });
    // Two items, new.txt and sub.
    EXPECT_EQ(info.value(NSFileSize).toULongLong(), 2u);
}

TEST_F(SyncQueriesTest, TheRemoteSnapshotIsAPrivateFileOfThisUserThatCloseRemoves)
{
    start();
    QString stem;
    service->remoteSnapshot([&](const QString& path) { stem = path; });
    ASSERT_FALSE(stem.isEmpty());
    // The reply is a path without its extension; loading below takes the same stem.
    const QString file = stem + ".db";
    const QString folder = QFileInfo(file).path();
    EXPECT_EQ(folder, platform::paths::privateTemporary());
    EXPECT_EQ(modeOf(file), mode_t(0600));
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(QFileInfo(file).ownerId(), ::getuid());
    EXPECT_EQ(QFileInfo(folder).ownerId(), ::getuid());
    const DirSnapshot loaded = DirSnapshot::initWithContentsOfFileForDirectory(stem, "/", "sync");
    EXPECT_FALSE(loaded.attributesOfItemAtPath("/Docs").isEmpty());

    const QString foreign = folder + "/temp_of_another_process.db";
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    ASSERT_TRUE(QFile(foreign).open(QIODevice::WriteOnly));
    service->close();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(foreign)) << "only this process's files are removed";
    QFile::remove(foreign);
}
