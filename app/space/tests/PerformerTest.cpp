// The performer and the client over a scripted service: the local-copy rule,
// open, new folder, copy-in, rename, delete, the follow-up of announced
// operations, and a service that stops answering.
#include "app/space/tests/FakeSyncService.h"

#include "app/space/QSNeoOperationPerformer.h"
#include "app/space/QSNeoSpaceSharedConfig.h"

#include "core/snapshot/FileAttributeKeys.h"
#include "interfaces/UploadingItemAttributes.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

namespace {

// Serves both as the call and the snapshot limit of the client, so a test with a silent service
// runs into its limits after fractions of a second.
constexpr std::chrono::milliseconds kShortLimit{300};

// Members are destroyed in reverse order of declaration, so the performer goes first, while the
// client, the config and the lists that its callbacks write to still exist. Keep it declared last.
class Performer : public ::testing::Test {
protected:
    // "/Synced" is the one folder kept in sync, so any other remote path falls to the cache or,
    // for uploads, to the staging folder. The folders are made on disk because tests write and
    // copy straight into them.
    Performer()
    {
        service->cache = home.filePath("support/QuarnSpaceCache");
        service->uploading = home.filePath("support/QuarnSpaceUploading");
        service->syncFolders = {{"/Synced", home.filePath("Synced")}};
        QDir().mkpath(service->cache);
        QDir().mkpath(service->uploading);
        QDir().mkpath(home.filePath("Synced/Sub"));
        QSNeoOperationPerformer::Dependencies dependencies;
        // Records the open instead of starting an application, as "path" or "path with
        // application". The lock pairs with the one in openedFiles(), since an open may be
        // recorded while the test reads the list.
        dependencies.openFile = [this](const QString& path, const QString& application) {
            QMutexLocker lock(&openedMutex);
            opened << (path + (application.isEmpty() ? "" : " with " + application));
            return true;
        };
        // The real trash call is used; the test of deletion then looks for the file below the
        // temporary home.
        dependencies.moveToTrash = [](const QString& path) { return QFile::moveToTrash(path); };
        // Collected rather than shown, so that a test can count how often the user would have been
        // told.
        dependencies.showAlert = [this](const QString& message) { alerts << message; };
        performer = std::make_unique<QSNeoOperationPerformer>(client, config, dependencies);
    }

    // Static because the initializer of the client member calls it, before the body of the
    // fixture's constructor has run.
    static QSyncClient::Options options()
    {
        QSyncClient::Options made;
        made.callTimeout = kShortLimit;
        made.snapshotTimeout = kShortLimit;
        made.serviceName.clear();
        return made;
    }

    // Makes the parent folders as well and returns the path, so a call can stand where the path is
    // needed. Without a valid time the file keeps the moment of writing as its modification time.
    QString file(const QString& path, const QByteArray& contents = "data", const QDateTime& modified = {})
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(contents);
        // The data has to reach the disk before the time is set; a buffered write at closing would
        // move the modification time to now again.
        out.flush();
        if (modified.isValid())
            out.setFileTime(modified, QFileDevice::FileModificationTime);
        return path;
    }
    // Remote paths begin with a slash, so plain joining is enough: "/Docs/a.txt" becomes the cache
    // folder followed by "/Docs/a.txt".
    QString cached(const QString& remote) const { return service->cache + remote; }
    // Returns a copy taken under the lock, so the caller can inspect it without holding the mutex.
    QStringList openedFiles()
    {
        QMutexLocker lock(&openedMutex);
        return opened;
    }
    // Hands the performer a finished operation directly, wrapped under the key "operation",
    // without the service having run one.
    void complete(const QVariantMap& operation) { performer->onOperationCompleted({{"operation", operation}}); }

    platform::testing::TemporaryHome home;
    std::shared_ptr<FakeSyncService> service = std::make_shared<FakeSyncService>();
    QSyncClient client{service, options()};
    // The cache folder is asked of the client at each use through the callback, so it follows
    // whatever the client currently reports.
    QSNeoSpaceSharedConfig config{[this] { return client.cacheDir(); }, [] { return QVariantMap(); }};
    QMutex openedMutex;
    QStringList opened;
    QStringList alerts;
    std::unique_ptr<QSNeoOperationPerformer> performer;
};

TEST_F(Performer, LocalCopyRule)
{
    // An exclusion inside a synced folder: the path itself lies under "/Synced", yet its local
    // copy belongs in the cache and it does not count as synced.
    service->excludedRemotePaths << "/Synced/Private";
    EXPECT_EQ(performer->localPathForRemotePath("/Synced/a.txt"), home.filePath("Synced/a.txt"));
    EXPECT_TRUE(performer->isRemotePathSynced("/Synced/a.txt"));
    EXPECT_EQ(performer->localPathForRemotePath("/Synced/Private"), cached("/Synced/Private"));
    EXPECT_FALSE(performer->isRemotePathSynced("/Synced/Private"));
    EXPECT_EQ(performer->localPathForRemotePath("/Docs/a.txt"), cached("/Docs/a.txt"));
    // One folder down and two up leaves the root, so there is no local path at all, rather than
    // one outside the cache.
    EXPECT_EQ(performer->localPathForRemotePath("/Docs/../../x"), std::nullopt);
}

TEST_F(Performer, OpensACurrentCopyAtOnceAndFetchesAStaleOne)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    file(cached("/Docs/current.txt"), "x", when);
    file(cached("/Docs/stale.txt"), "x", when);
    // Five seconds older than the remote time set below, so even a copy in the synced folder
    // counts as stale.
    file(home.filePath("Synced/s.txt"), "x", when.addSecs(-5));
    // Equal times make the copy current. The next entry is a single second newer than its copy,
    // which is already enough to make that one stale.
    service->remoteInfo["/Docs/current.txt"] = {{NSFileModificationDate, when}};
    service->remoteInfo["/Docs/stale.txt"] = {{NSFileModificationDate, when.addSecs(1)}};
    service->remoteInfo["/Synced/s.txt"] = {{NSFileModificationDate, when}};

    performer->openItem("/Docs/current.txt", "viewer.desktop");
    EXPECT_EQ(openedFiles(), QStringList({cached("/Docs/current.txt") + " with viewer.desktop"}));
    performer->openItem("/Docs/stale.txt");
    performer->openItem("/Synced/s.txt");
    // The service has no information on this path, so it is neither opened nor fetched: the checks
    // below still find one open and two fetches.
    performer->openItem("/Docs/unknown.txt");
    EXPECT_EQ(openedFiles().size(), 1);
    // A synced copy that is out of date is fetched into the cache, and that fresh copy is the one opened.
    EXPECT_EQ(service->calls(), QStringList({"cacheFile /Docs/stale.txt " + cached("/Docs/stale.txt"),
                                             "cacheFile /Synced/s.txt " + cached("/Synced/s.txt")}));

    // These options mark a finished fetch as made for opening. A completion without them, tried
    // further down, opens nothing.
    const QVariantMap options{{"kQVSpaceOperation", "open"}, {"kQVSpaceFileToOpen", cached("/Synced/s.txt")}};
    complete({{"path", "/Synced/s.txt"}, {"additionalPath", cached("/Synced/s.txt")}, {"type", 1}, {"direction", 2},
              {"successful", true}, {"options", options}});
    // The open may follow after the completion handler has returned, so the test waits for it
    // instead of checking at once.
    EXPECT_TRUE(platform::testing::waitUntil([&] { return openedFiles().size() == 2; }));
    EXPECT_EQ(openedFiles().last(), cached("/Synced/s.txt"));

    // Not opened: a failed fetch, another destination, no options, a path outside the cache.
    complete({{"path", "/Synced/s.txt"}, {"additionalPath", cached("/Synced/s.txt")}, {"type", 1}, {"direction", 2},
              {"successful", false}, {"options", options}});
    // The fetch succeeded, but the file went to a place other than the cache path that belongs to
    // "/Synced/s.txt".
    complete({{"path", "/Synced/s.txt"}, {"additionalPath", cached("/Other")}, {"type", 1}, {"direction", 2},
              {"successful", true}, {"options", options}});
    complete({{"path", "/Synced/s.txt"}, {"additionalPath", cached("/Synced/s.txt")}, {"type", 1}, {"direction", 2},
              {"successful", true}});
    complete({{"path", "/Docs/x"}, {"additionalPath", "/etc/passwd"}, {"type", 1}, {"direction", 2},
              {"successful", true}, {"options", QVariantMap{{"kQVSpaceOperation", "open"}}}});
    // The condition never holds, so this simply lets events run for 100 ms. Checked immediately,
    // the count would also pass if a wrong open were still on its way.
    platform::testing::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(openedFiles().size(), 2);
}

// Both copies carry the remote time and so count as current; only their being programs can keep
// them from being opened. The desktop entry is held back without execute permission, the script
// with it.
TEST_F(Performer, NeverStartsAProgramFromTheFileSpace)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    file(cached("/Docs/run.desktop"), "[Desktop Entry]\nExec=sh\n", when);
    file(cached("/Docs/run.sh"), "#!/bin/sh\n", when);
    QFile(cached("/Docs/run.sh")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile(cached("/Docs/run.sh")).setFileTime(when, QFileDevice::FileModificationTime);
    service->remoteInfo["/Docs/run.desktop"] = {{NSFileModificationDate, when}};
    service->remoteInfo["/Docs/run.sh"] = {{NSFileModificationDate, when}};
    performer->openItem("/Docs/run.desktop");
    performer->openItem("/Docs/run.sh");
    EXPECT_TRUE(openedFiles().isEmpty());
}

TEST_F(Performer, CopiesIntoASyncedFolderInPlace)
{
    const QString source = file(home.filePath("Desktop/Folder/inner/f.txt"));
    performer->copyItemsIntoSpace("/Synced/Sub", home.filePath("Desktop/Folder"));
    EXPECT_TRUE(QFileInfo::exists(home.filePath("Synced/Sub/Folder/inner/f.txt")));
    EXPECT_TRUE(QFileInfo::exists(source));   // copied, never moved
    const QString local = home.filePath("Synced/Sub");
    // Pause and resume enclose the copying, and one report follows it. All three name the target
    // folder, not the item copied into it, and the exact list shows that no upload is requested
    // besides.
    EXPECT_EQ(service->calls(), QStringList({"pauseFSEventOnPath " + local, "resumeFSEventOnPath " + local,
                                             "localSnapshotChanged " + local}));
}

TEST_F(Performer, StagesCopiesAndNewFoldersForUnsyncedFoldersWithTheirTags)
{
    file(home.filePath("Desktop/Folder/Müller.jpg"));
    performer->copyItemsIntoSpace("/Docs", home.filePath("Desktop/Folder"));
    // The staged item keeps only its own name. Where it is to go is recorded in its attributes,
    // which is why the tags matter as much as the contents.
    const QString staged = service->uploading + "/Folder";
    EXPECT_TRUE(QFileInfo::exists(staged + "/Müller.jpg"));
    auto tags = UploadingItemAttributes::read(staged);
    ASSERT_TRUE(tags);
    // The destination is the folder that will hold the item, "/Docs", not "/Docs/Folder"; the
    // original path is the local source.
    EXPECT_EQ(tags->destinationPath, "/Docs");
    EXPECT_EQ(tags->originalPath, home.filePath("Desktop/Folder"));
    EXPECT_EQ(service->calls(), QStringList({"pauseUploadingFSEvent", "resumeUploadingFSEvent",
                                             "localSnapshotChanged " + service->uploading}));

    // A new folder has no local source, so its own full remote path is stored as the original
    // path. The umlaut must survive both in the name on disk and in the tag.
    performer->createFolder("/Docs/Fotos Müller");
    tags = UploadingItemAttributes::read(service->uploading + "/Fotos Müller");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->destinationPath, "/Docs");
    EXPECT_EQ(tags->originalPath, "/Docs/Fotos Müller");
}

// Staged items lie side by side under their bare names, so two files called a.txt from different
// folders compete for one place. The first keeps it, with its destination.
TEST_F(Performer, AStagingClashLeavesTheWaitingItemAlone)
{
    file(home.filePath("Desktop/a.txt"));
    file(home.filePath("Elsewhere/a.txt"), "other");
    performer->copyItemsIntoSpace("/Docs", home.filePath("Desktop/a.txt"));
    // Drops the calls of the first copy, so the final check shows that the refused one did not
    // even pause the watching.
    service->clearCalls();
    performer->copyItemsIntoSpace("/Photos", home.filePath("Elsewhere/a.txt"));
    const auto tags = UploadingItemAttributes::read(service->uploading + "/a.txt");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->destinationPath, "/Docs");
    EXPECT_EQ(tags->originalPath, home.filePath("Desktop/a.txt"));
    EXPECT_TRUE(service->calls().isEmpty());
}

TEST_F(Performer, RenamesInTheirFourCases)
{
    service->syncFolders.insert("/Other", home.filePath("Other"));
    // The client may already hold the folder table without "/Other"; after a disconnect the next
    // call reads it anew.
    client.disconnect();
    file(home.filePath("Synced/a.txt"));
    QDir().mkpath(home.filePath("Other"));

    performer->renameItem("/Synced/a.txt", "/Other/b.txt");   // both synced: moved on disk
    EXPECT_TRUE(QFileInfo::exists(home.filePath("Other/b.txt")));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("Synced/a.txt")));
    // Filtered because the move may make other calls too. Both parent folders are reported, the
    // one losing the file first.
    EXPECT_EQ(service->calls().filter("localSnapshotChanged"),
              QStringList({"localSnapshotChanged " + home.filePath("Synced"),
                           "localSnapshotChanged " + home.filePath("Other")}));
    // The other three cases go through the service. When one side is synced, the parent folder on
    // that side is synced afterwards: "/Synced" for the source "/Synced/x", "/Synced/Sub" for the
    // target "/Synced/Sub/y". With neither side synced the rename stands alone.
    const struct {
        QString from, to;
        QStringList calls;
    } cases[] = {
        {"/Synced/x", "/Docs/x", {"renameFile /Synced/x /Docs/x", "syncPath /Synced"}},
        {"/Docs/y", "/Synced/Sub/y", {"renameFile /Docs/y /Synced/Sub/y", "syncPath /Synced/Sub"}},
        {"/Docs/z", "/Docs/w", {"renameFile /Docs/z /Docs/w"}},
    };
    for (const auto& c : cases) {
        service->clearCalls();
        performer->renameItem(c.from, c.to);
        EXPECT_EQ(service->calls(), c.calls) << qPrintable(c.from);
    }
}

TEST_F(Performer, DeletesSyncedItemsToTheTrashAndOthersThroughTheService)
{
    file(home.filePath("Synced/Sub/gone.txt"));
    performer->deleteItems("/Synced/Sub/gone.txt", true);
    EXPECT_FALSE(QFileInfo::exists(home.filePath("Synced/Sub/gone.txt")));
    bool inTrash = false;
    // Matched by the end of the path, so the exact place of the trash does not matter. Hidden
    // entries are included because a trash folder commonly lies below a hidden one, and the "or"
    // keeps an earlier hit.
    for (QDirIterator it(home.path(), {"gone.txt"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        inTrash = it.next().endsWith("Trash/files/gone.txt") || inTrash;
    EXPECT_TRUE(inTrash);
    EXPECT_TRUE(service->calls().contains("localSnapshotChanged " + home.filePath("Synced/Sub")));
    service->clearCalls();
    // Outside the synced folders nothing local is touched; the flag travels to the service as the
    // word "trash".
    performer->deleteItems("/Docs/a.txt", true);
    EXPECT_EQ(service->calls(), QStringList({"deleteFile /Docs/a.txt trash"}));
}

TEST_F(Performer, FollowsUpRenamesAndDeletesOnlyWhenTheySucceeded)
{
    // This one cached file passes through all the steps below, so their order matters: it stays
    // put, moves to "/New/b.txt", stays again, and is removed at last.
    file(cached("/Docs/a.txt"));
    complete({{"path", "/Docs/a.txt"}, {"additionalPath", "/Docs/b.txt"}, {"type", 2}, {"successful", false}});
    EXPECT_TRUE(QFileInfo::exists(cached("/Docs/a.txt")));
    // "/New" does not exist in the cache yet, so following the rename includes making the target's
    // folder.
    complete({{"path", "/Docs/a.txt"}, {"additionalPath", "/New/b.txt"}, {"type", 2}, {"successful", true}});
    EXPECT_TRUE(QFileInfo::exists(cached("/New/b.txt")));
    // Announced as successful, but the target climbs above the cache root, so the cached file
    // stays where it is.
    complete({{"path", "/New/b.txt"}, {"additionalPath", "/../../escaped"}, {"type", 2}, {"successful", true}});
    EXPECT_TRUE(QFileInfo::exists(cached("/New/b.txt")));
    complete({{"path", "/New/b.txt"}, {"type", 3}, {"successful", true}});
    EXPECT_FALSE(QFileInfo::exists(cached("/New/b.txt")));
}

TEST_F(Performer, AnnouncesOperationsOnPackagesAndListingChanges)
{
    QSignalSpy completed(performer.get(), &QSNeoOperationPerformer::operationCompleted);
    // A change deep inside a package is announced as one of the package itself:
    // "/Docs/Report.pages/Data/x.xml" is cut to "/Docs/Report.pages".
    complete({{"path", "/Docs/Report.pages/Data/x.xml"}, {"type", 1}, {"direction", 1}, {"successful", true}});
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.first().first().value<QSNeoItemOperation>().path, "/Docs/Report.pages");

    QSignalSpy listed(performer.get(), &QSNeoOperationPerformer::listedFolderChanged);
    // Neither the first listing nor a repeat of the same folder counts as a change; only the move
    // to "/Pics" sends the signal.
    performer->contentOfDirectoryAtPath("/Docs", false, false);
    performer->contentOfDirectoryAtPath("/Docs", false, false);
    EXPECT_EQ(listed.size(), 0);
    performer->contentOfDirectoryAtPath("/Pics", false, false);
    EXPECT_EQ(listed.size(), 1);
}

TEST_F(Performer, AnUnansweringServiceIsUnavailableOnceAndNothingHangs)
{
    // Connecting while the service still answers means that the calls below fail on their own
    // limits, not on the connection.
    ASSERT_TRUE(client.connect());
    service->silent = true;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.remoteFileInfo("/Docs/a.txt"), std::nullopt);
    EXPECT_EQ(client.pendingOperationOnPath(home.filePath("Synced/a")), QSyncClient::PathState::Unknown);
    EXPECT_EQ(client.getSyncStatus(), std::nullopt);
    // Three calls that each wait out 300 ms take about 0.9 s, so five seconds leaves ample room on
    // a slow machine while still catching a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    client.disconnect();
    QSignalSpy unavailable(performer.get(), &QSNeoOperationPerformer::serviceUnavailable);
    performer->onServiceGone();
    // wait() only counts a signal that arrives after it is called, so the announcement comes
    // through the event loop and not from within onServiceGone().
    ASSERT_TRUE(unavailable.wait(5000));
    performer->onServiceGone();
    ASSERT_TRUE(unavailable.wait(5000));
    // The signal came twice, the alert once: a user is not told again while the service stays
    // away.
    EXPECT_EQ(alerts, QStringList({"Unable to find Quarn Space Helper"}));

    // Back again: the next call reads the table anew and answers.
    service->silent = false;
    // Taken as a starting point, since earlier calls have requested the table too. Exactly one
    // more request may follow.
    const int tables = service->tableRequests;
    service->remoteInfo["/Docs/a.txt"] = {{NSFileSize, 1}};
    EXPECT_TRUE(client.remoteFileInfo("/Docs/a.txt"));
    EXPECT_EQ(service->tableRequests, tables + 1);
}

} // namespace
