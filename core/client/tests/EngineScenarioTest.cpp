// The whole engine against the local stand-in service: a real sync client
// driving real operations over HTTPS, in backup mode and in sync mode, with
// whole trees compared on both sides after every pass.
#include "core/client/tests/EngineScenario.h"
#include "core/net/tests/LogCapture.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Op = QVSyncOperation;

constexpr qint32 kUpload = Op::kDirectionUpload;
constexpr qint32 kDownload = Op::kDirectionDownload;
// Long enough for a change on disk to pass the (scaled) stream latency and settle check.

const QVariantMap kWithDeletes{{QVOperationOptionsDeleteInTranfer, true}};

// The helpers read three views of the same folder: the disk, the server, and the client's own
// picture of the server. The tests mostly compare trees through describe, so a failed check prints
// both as text instead of two opaque maps.
class EngineScenarioTest : public EngineScenario {
protected:
    // The tree every scenario starts from.
    void writeStartingTree()
    {
        // Each file has a part in the first backup scenario: a.txt gets new content, gone.txt is
        // removed, "old name.txt" is renamed and olddir goes as a whole. They are all written with
        // kFirstDate, so a later write with kLaterDate differs in date as well.
        writeLocal("/a.txt", "first a");
        writeLocal("/gone.txt", "to be deleted");
        writeLocal("/old name.txt", "renamed content");
        writeLocal("/sub/b.txt", "in a folder");
        writeLocal("/sub/deep/c.txt", "deeper");
        writeLocal("/olddir/x.txt", "in a folder that goes");
        // No file brings this folder into being, so it has to be made by itself; it shows that a
        // folder without contents is carried over too.
        ASSERT_TRUE(QDir().mkpath(local("/empty")));
    }

    // Takes the index that statusCount gave before a pass, so that statuses from starting the
    // client or from an earlier pass stay out. The result is a copy made under the lock and can be
    // read after the lock is released; nothing new gives an empty list.
    QStringList statusesSince(int index) const
    {
        std::lock_guard lock(service.mutex);
        return service.currentStatuses.mid(index);
    }

    int statusCount() const
    {
        std::lock_guard lock(service.mutex);
        return int(service.currentStatuses.size());
    }

    // The service calls seen since the last reset whose path is the given one.
    int requestsTo(const QString& path) const
    {
        // The server keeps this list until resetHooks, so a test that wants the calls of one pass
        // has to reset just before it.
        const QJsonArray requests = devServer->admin(QStringLiteral("requests"), {}, false).json()
                                        .value(QStringLiteral("requests"))
                                        .toArray();
        int count = 0;
        for (const QJsonValue& request : requests) {
            // A fragment is enough to match: "qss/delete" counts each call whose path contains it,
            // whatever comes before or after.
            if (request.toObject().value(QStringLiteral("path")).toString().contains(path))
                ++count;
        }
        return count;
    }

    // The layout the client currently holds for the remote side, without contents, for comparison
    // with serverView. A null snapshot becomes an empty tree.
    Tree clientView() const
    {
        const std::unique_ptr<DirSnapshot> view = client->copyCurrentSnapshotForDestination();
        return view ? layoutIn(*view) : Tree{};
    }

    Tree serverView() const
    {
        // Asks the server for the whole file space; layoutIn then narrows it to the test's remote
        // folder, as it does for the client's view, so the two can be compared directly.
        const std::unique_ptr<DirSnapshot> view = server->snapshotForPath(QStringLiteral("/"), {});
        return view ? layoutIn(*view) : Tree{};
    }

    // The remote tree without the items kept as deleted in the backup (and what they hold).
    Tree remoteTreeWithoutDeleted(const QStringList& deleted) const
    {
        Tree tree = remoteTree();
        // The loop header does not advance the iterator: erase already returns the next item, and
        // stepping again would pass over one.
        for (auto it = tree.begin(); it != tree.end();) {
            const bool gone = std::any_of(deleted.begin(), deleted.end(), [&](const QString& item) {
                // The added slash keeps the match to whole names: "/olddir" drops "/olddir/x.txt"
                // but would leave "/olddir2" in place.
                return it.key() == item || it.key().startsWith(item + QLatin1Char('/'));
            });
            it = gone ? tree.erase(it) : std::next(it);
        }
        return tree;
    }
};

// ---- Backup mode ---------------------------------------------------------------------------

TEST_F(EngineScenarioTest, BackupPassesUploadTheTreeThenFollowEveryKindOfChange)
{
    startClient(true);
    client->setInLoop(true); // passes only: no event stream on the root
    writeStartingTree();

    const Op::Ptr first = runPass(kUpload);
    EXPECT_TRUE(first->successful());
    EXPECT_EQ(describe(remoteTree()), describe(localTree()));

    // Both size and date change, from 7 bytes at kFirstDate to 16 bytes an hour later.
    writeLocal("/a.txt", "second a, longer", kLaterDate);
    writeLocal("/new.txt", "added");
    writeLocal("/newdir/n.txt", "added in a new folder");
    ASSERT_TRUE(QFile::remove(local("/gone.txt")));
    ASSERT_TRUE(QDir(local("/olddir")).removeRecursively());
    ASSERT_TRUE(QFile::rename(local("/old name.txt"), local("/new name.txt")));

    const Op::Ptr second = runPass(kUpload);
    EXPECT_TRUE(second->successful());
    // The old name is listed because this pass, run without events, leaves a renamed file behind
    // as a deleted item and a new one. "/olddir" stands for its file as well, since the filter
    // also drops what lies below an item.
    const QStringList deleted{"/gone.txt", "/olddir", "/old name.txt"};
    EXPECT_EQ(describe(remoteTreeWithoutDeleted(deleted)), describe(localTree()));
    for (const QString& item : deleted) {
        const RemoteItemState state = remoteItemState(item);
        EXPECT_TRUE(state.exists && state.deletedMark) << qPrintable(item) << " is kept, marked as deleted";
    }
    // One version from the first pass and one from the second; a needless upload in between would
    // make it three.
    EXPECT_EQ(remoteItemState("/a.txt").versions, 2) << "the earlier version is kept";
    EXPECT_FALSE(remoteItemState("/a.txt").deletedMark);
}

TEST_F(EngineScenarioTest, BackupPassesKeepLinksAsLinksAndPassOverWhatNoServerTakes)
{
    const LogCapture log;
    // Counts the lines instead of merely looking for one, so that the second pass can be shown to
    // add none.
    const auto skippedLines = [&log] {
        const QStringList lines = log.captured();
        return std::count_if(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.contains(QStringLiteral("Skipping")) && line.contains(QStringLiteral("longer than the server"));
        });
    };
    startClient(true);
    client->setInLoop(true);
    writeLocal("/a.txt", "first a");
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(local("/to a")).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(local("/sub")));
    // The target does not exist, so following the link would fail; only reading the link itself
    // gives something to send.
    ASSERT_EQ(::symlink("/nowhere/outside", QFile::encodeName(local("/sub/outside")).constData()), 0);
    // Opening a fifo for reading normally blocks until a writer comes, so a pass that treated it
    // as a file would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(local("/a fifo")).constData(), 0600), 0);
    // Five folders of 220 bytes: a path past the server's 1023 bytes.
    QString deep;
    // Each level adds a slash and 220 letters, 221 bytes in all. Four levels make 884 bytes and
    // five make 1105, so the fifth folder is over the limit whatever the length of the remote
    // root, though each single name is short enough for common file systems.
    for (int level = 0; level < 5; ++level)
        deep += QLatin1Char('/') + QString(220, QLatin1Char('d' + level));
    writeLocal(deep + "/too long.txt", "never accepted");

    EXPECT_TRUE(runPass(kUpload)->successful()) << "what no server takes is passed over, not failed";
    Tree expected = localTree();
    // The limit applies to the full remote path in UTF-8 bytes, so the root is added and
    // characters are not counted. With a root of 20 bytes the fourth folder stays at 904 and the
    // fifth goes at 1125, along with the file in it.
    for (auto it = expected.begin(); it != expected.end();)
        it = it.key().toUtf8().size() + remoteRoot.toUtf8().size() > 1023 ? expected.erase(it) : std::next(it);
    EXPECT_EQ(describe(remoteTree()), describe(expected));
    const auto skippedOnce = skippedLines();
    // Without at least one line here, the comparison of the two counts at the end would hold even
    // if nothing were ever logged.
    EXPECT_GT(skippedOnce, 0);

    // A link added later is found by the next pass; an unchanged one is not sent again.
    ASSERT_EQ(::symlink("sub", QFile::encodeName(local("/to sub")).constData()), 0);
    // The first pass has already sent two links; forgetting those calls leaves only the second
    // pass to be counted.
    ASSERT_TRUE(devServer->resetHooks());
    runPass(kUpload);
    EXPECT_EQ(requestsTo("api/1/qss/symlink"), 1) << "only the new link is sent";
    // This link points to a folder, and it must arrive as a link and not as a second copy of what
    // "/sub" holds.
    EXPECT_EQ(remoteTree().value("/to sub"), kLinkPrefix + "sub");
    EXPECT_EQ(remoteTree().value("/to a"), kLinkPrefix + "a.txt");
    EXPECT_EQ(skippedLines(), skippedOnce) << "an item left out is logged once while it stays as it is";
}

TEST_F(EngineScenarioTest, BackupStatusAfterAPass)
{
    startClient(true);
    client->setInLoop(true);
    writeLocal("/one.txt", "1");
    writeLocal("/dir/two.txt", "22");
    const int before = statusCount();
    runPass(kUpload);

    const QStringList statuses = statusesSince(before);
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last(), "qbackupdStatusBackupCompleted") << qPrintable(statuses.join(", "));
    // Only the presence of these steps is checked, not their order or how often each was reported.
    for (const char* passed : {"qbackupdStatusScanning", "qbackupdStatusDiff", "qbackupdStatusEnqueueing",
                               "qbackupdStatusUploading"})
        EXPECT_TRUE(statuses.contains(passed)) << passed;
    const QVariantMap completed = service.info("qbackupdStatusBackupCompleted");
    EXPECT_TRUE(completed.contains("at"));
    EXPECT_EQ(completed.value("path").toString(), folder.path());
    // The details of each working step must be empty again once the pass is over, while those of
    // the completed status stay readable.
    for (const char* emptied : {"qbackupdStatusEnqueueing", "qbackupdStatusScanning", "qbackupdStatusUploading",
                                "qbackupdStatusDiff"})
        EXPECT_TRUE(service.info(emptied).isEmpty()) << emptied;
}

TEST_F(EngineScenarioTest, BackupFollowsChangesOnDiskByItsOwnEvents)
{
    startClient(true);
    // The loop setting of the other backup tests is left out here, so the first pass also puts the
    // event stream on the root. The changes below must wait until the root is watched, since no
    // further pass is run to find them.
    writeStartingTree();
    runPass(kUpload); // the pass starts watching the root
    ASSERT_TRUE(client->watchedPaths().contains(folder.path()));

    ASSERT_TRUE(QFile::rename(local("/old name.txt"), local("/new name.txt")));
    writeLocal("/added.txt", "added while watched");
    writeLocal("/sub/b.txt", "changed while watched", kLaterDate);

    Tree expected = localTree();
    // The empty list filters nothing out, so an old name left behind as a deleted item would keep
    // the trees from matching.
    EXPECT_TRUE(waitFor([&] { return remoteTreeWithoutDeleted({}) == expected; }))
        << "remote:\n" << describe(remoteTree()) << "\nlocal:\n" << describe(expected);
    // The trees can match a moment before the last operation has finished, so the engine is given
    // time to settle before the server's records are read.
    EXPECT_TRUE(waitUntilIdle());
    // Here the events let the engine see a rename, so no item stays under the old name; the same
    // rename found by a plain pass leaves a marked one.
    EXPECT_FALSE(remoteItemState("/old name.txt").exists) << "renamed on the server, not copied";
}

// ---- Sync mode -----------------------------------------------------------------------------

TEST_F(EngineScenarioTest, SyncPassesInBothDirectionsEndWithIdenticalTrees)
{
    startClient(false);
    writeStartingTree();
    const Op::Ptr up = runPass(kUpload, kWithDeletes);
    EXPECT_TRUE(up->successful());
    EXPECT_EQ(describe(remoteTree()), describe(localTree()));

    // Local changes reach the server.
    writeLocal("/a.txt", "second a, longer", kLaterDate);
    // The deletion reaches the server only with the delete option, and the unfiltered comparison
    // below would show gone.txt if it stayed.
    writeLocal("/new.txt", "added here");
    ASSERT_TRUE(QFile::remove(local("/gone.txt")));
    runPass(kUpload, kWithDeletes);
    EXPECT_EQ(describe(remoteTree()), describe(localTree()));

    // Changes made on the server by another client arrive by the change list.
    const qint32 cursor = client->lastUpdateCursor();
    ASSERT_TRUE(uploadOnServer("/from server.txt", "made elsewhere"));
    // Sixty seconds past kLaterDate makes this copy newer than the local one, which still has
    // kFirstDate.
    ASSERT_TRUE(uploadOnServer("/sub/b.txt", "changed elsewhere", kLaterDate.addSecs(60)));
    ASSERT_TRUE(renameOnServer("/old name.txt", "/renamed elsewhere.txt"));
    ASSERT_TRUE(trashOnServer("/olddir"));
    ASSERT_TRUE(mkdirOnServer("/made elsewhere"));
    client->checkForRemoteSnapshotUpdates(false);
    EXPECT_GT(client->lastUpdateCursor(), cursor);
    // Checked before the download pass, so a mistake in applying the change list shows here and is
    // not taken for a fault of the pass.
    EXPECT_EQ(describe(clientView()), describe(serverView())) << "the client's view of the remote tree";

    EXPECT_FALSE(client->attributesOfItemAtPath(remote("/from server.txt")).isEmpty());

    const Op::Ptr down = runPass(kDownload, kWithDeletes);
    EXPECT_TRUE(down->successful());
    const Tree localAfter = localTree();
    EXPECT_EQ(describe(localAfter), describe(remoteTree()));
    // Equal trees alone would not tell which side won; the content and the missing folder show
    // that the server's changes came down and were not overwritten by the local state.
    EXPECT_EQ(localAfter.value("/sub/b.txt"), "changed elsewhere");
    EXPECT_FALSE(localAfter.contains("/olddir"));
}

TEST_F(EngineScenarioTest, SyncStatusAfterAPassInEachDirection)
{
    startClient(false);
    writeLocal("/one.txt", "1");
    int before = statusCount();
    runPass(kUpload);
    QStringList statuses = statusesSince(before);
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last(), "syncStatusCompleted") << qPrintable(statuses.join(", "));
    EXPECT_TRUE(statuses.contains("syncStatusUploading"));
    for (const char* emptied : {"syncStatusEnqueueing", "syncStatusScanning", "syncStatusUploading", "syncStatusDiff"})
        EXPECT_TRUE(service.info(emptied).isEmpty()) << emptied;

    ASSERT_TRUE(uploadOnServer("/two.txt", "22"));
    client->checkForRemoteSnapshotUpdates(false);
    // Counted again after the check for remote changes, so that only statuses of the download pass
    // are looked at.
    before = statusCount();
    runPass(kDownload);
    statuses = statusesSince(before);
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last(), "syncStatusCompleted") << qPrintable(statuses.join(", "));
    EXPECT_TRUE(statuses.contains("syncStatusDownloading"));
    EXPECT_EQ(describe(localTree()), describe(remoteTree()));
}

// ---- The engine's own writes ---------------------------------------------------------------

TEST_F(EngineScenarioTest, OwnDownloadsAndDeletionsDoNotComeBack)
{
    startClient(false);
    writeLocal("/a.txt", "first a");
    writeLocal("/dir/one.txt", "1");
    writeLocal("/dir/deeper/two.txt", "2");
    runPass(kUpload); // the pass starts watching the root
    // Without a watched root the pass's own writes would raise no events, and the checks below
    // would pass without proving anything.
    ASSERT_TRUE(client->watchedPaths().contains(folder.path()));

    ASSERT_TRUE(uploadOnServer("/down.txt", "downloaded"));
    ASSERT_TRUE(uploadOnServer("/a.txt", "second a from elsewhere", kLaterDate));
    ASSERT_TRUE(uploadOnServer("/fresh/inner.txt", "in a new folder"));
    ASSERT_TRUE(trashOnServer("/dir"));
    client->checkForRemoteSnapshotUpdates(false);
    ASSERT_TRUE(devServer->resetHooks()); // forget the requests so far
    runPass(kDownload, kWithDeletes);
    EXPECT_EQ(describe(localTree()), describe(remoteTree()));
    EXPECT_FALSE(localTree().contains("/dir"));

    // A file written after the pass: once it is on the server, the events of
    // the pass's own writes, which came before it, have been handled too.
    writeLocal("/marker.txt", "marker");
    ASSERT_TRUE(waitFor([&] { return remoteItemState("/marker.txt").versions == 1; }));
    EXPECT_TRUE(waitUntilIdle());
    // The single upload is the marker's own; each file the pass downloaded would add at least one
    // more if its event were taken for a local change.
    EXPECT_EQ(requestsTo("upload_chunk"), 1) << "a download came back as an upload";
    EXPECT_EQ(requestsTo("qss/delete"), 0) << "a local deletion came back as a remote one";
    for (const QString& started : service.noticesNamed("started"))
        EXPECT_FALSE(started.startsWith(remote("/dir/"))) << qPrintable(started) << " came back from the disk";
    // The first upload and the other client's change make two; sending the downloaded copy back
    // would add a third.
    EXPECT_EQ(remoteItemState("/a.txt").versions, 2);
    EXPECT_EQ(remoteItemState("/down.txt").versions, 1);
}

} // namespace
