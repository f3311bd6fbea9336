// The service object over a fake engine: the start sequence and its status
// keys, the first pass of a sync folder, offline folders, adding, removing,
// excluding and including folders, the file commands and close.
#include "interfaces/SyncContract.h"
#include "services/sync/tests/SyncServiceFixture.h"

#include "core/sync/QVSyncOperation.h"

#include <QFile>
#include <QFileInfo>

#include <thread>

using namespace qsyncstatus;

namespace {

// Drives the service through its public calls and checks what it asks of a fake engine, what it
// stores in the settings and which notifications it posts. A test usually prepares local folders
// and the folder mapping first, then starts the service, because the start decides from them what
// to schedule and watch. Scheduled operations stay in the engine's list, and a test ends one by
// reporting its result to the service, which may schedule follow-up work. Operations are compared
// as text of the form "type,direction path -> additional path".
class SyncServiceTest : public SyncServiceFixture {
protected:
    // Gives null for an index past the end. The shared pointer is copied under the mutex, so the
    // operation stays alive even if the list is cleared afterwards.
    std::shared_ptr<QVSyncOperation> scheduledAt(size_t index)
    {
        QMutexLocker lock(&engine->mutex);
        return index < engine->operations.size() ? engine->operations[index] : nullptr;
    }

    // The result is set before the report, since the service decides on the follow-up while
    // handling it. The operation is not taken out of the engine's list, so indexes used by the
    // tests stay valid after a completion.
    void complete(const std::shared_ptr<QVSyncOperation>& operation, bool successful)
    {
        operation->setSuccessful(successful);
        service->syncClientDidCompleteOperation(nullptr, operation.get());
    }

    // The source comes first: an upload names the local path and then the remote one, a download
    // the reverse.
    QString upload(const QString& localPath, const QString& remotePath) const
    {
        return QStringLiteral("1,1 %1 -> %2").arg(localPath, remotePath);
    }
    QString download(const QString& remotePath, const QString& localPath) const
    {
        return QStringLiteral("1,2 %1 -> %2").arg(remotePath, localPath);
    }
};

} // namespace

TEST_F(SyncServiceTest, StatusKeysThroughStartPauseAndResume)
{
    QVariantMap reply;
    service->getSyncStatus([&](const QVariantMap& r) { reply = r; });
    // Before the start the status can already be asked for and comes with an empty info map.
    EXPECT_EQ(reply, (QVariantMap{{"status", syncStatusNotReady}, {"info", QVariantMap()}}));

    start();
    EXPECT_EQ(engine->snapshotLoads, 1);
    EXPECT_TRUE(posted.contains("QSyncVaskDStart"));
    // No sync folder: the uploading and cache folders are watched, and nothing is left to do.
    EXPECT_EQ(engine->watched, (QStringList{service->uploadingDir(), service->cacheDir()}));
    EXPECT_EQ(status(), syncStatusCompleted);

    service->pause();
    EXPECT_EQ(status(), syncStatusPause);
    EXPECT_TRUE(engine->suspended);
    service->resumeSync();
    EXPECT_EQ(status(), syncStatusCompleted);
    EXPECT_FALSE(engine->suspended);
}

TEST_F(SyncServiceTest, TheStartSequenceRunsUnderItsOwnStatusAndEndsStarted)
{
    QString statusWhileLoading;
    // The hook asks for the status in the middle of the snapshot load, a moment that is over once
    // prepareRemoteSnapshot returns.
    whileLoading = [&] { statusWhileLoading = status(); };
    makeService();
    service->prepareRemoteSnapshot();
    EXPECT_EQ(statusWhileLoading, syncStatusBootStrapping);
    EXPECT_EQ(status(), syncStatusStarted);
    // Completed follows only after the call has returned, so it has to be waited for.
    ASSERT_TRUE(platform::testing::waitUntil([this] { return status() == syncStatusCompleted; }));
}

TEST_F(SyncServiceTest, AFirstPassDownloadsThenUploadsOnlyAfterTheDownloadSucceeded)
{
    ASSERT_TRUE(QDir().mkpath(local("Docs")));
    setFolders({{"/Docs", local("Docs")}, {"/OnlyHere", local("Docs/Only")}});
    // Both local folders must exist before the start, or they would count as offline and nothing
    // would be scheduled for them.
    ASSERT_TRUE(QDir().mkpath(local("Docs/Only")));
    start();
    // A folder the server does not have yet is uploaded at once.
    EXPECT_EQ(engine->scheduled(), (QStringList{download("/Docs", local("Docs")), upload(local("Docs/Only"), "/OnlyHere")}));

    // Indexes 0 and 1 are the download and the upload from the start, so the upload that was held
    // back for the download appears at index 2.
    complete(scheduledAt(0), true);
    ASSERT_EQ(engine->scheduled().size(), 3);
    EXPECT_EQ(engine->scheduled().at(2), upload(local("Docs"), "/Docs"));
    const auto held = scheduledAt(2);
    EXPECT_FALSE(held->options().contains(QVOperationOptionsDeleteInTranfer)) << "a first pass never deletes";
    EXPECT_EQ(scheduledAt(0)->preferredConfilctReolutionMode(), QVSyncOperation::kConflictModeKeepBoth)
        << "a file that differs on both sides is kept twice";

    // A new pass adds its download at index 3. It is reported as failed, and anything the service
    // scheduled in response would stand from index 4 on.
    service->syncPath("/Docs");
    complete(scheduledAt(3), false);
    EXPECT_FALSE(engine->scheduled().mid(4).contains(upload(local("Docs"), "/Docs"))) << "no upload after a failed download";
}

// Only in a folder synced all along do the engine's records of the last
// transfers tell a file deleted here from one new on the server: a folder
// added anew or included again fetches whatever it lacks.
TEST_F(SyncServiceTest, OnlyAFolderSyncedAllAlongSendsWhatWentHereAsDeletes)
{
    ASSERT_TRUE(QDir().mkpath(local("Docs")));
    setFolders({{"/Docs", local("Docs")}});
    start();
    // Adding /Docs again with another local folder schedules the second download; excluding and
    // including it schedules the third. The checks below address the three by these positions.
    service->addSyncPath("/Docs", local("Again"));
    service->excludeSyncPath("/Docs");
    service->includeSyncPath("/Docs");
    ASSERT_EQ(engine->scheduled(), (QStringList{download("/Docs", local("Docs")), download("/Docs", local("Again")),
                                                download("/Docs", local("Again"))}));
    // An option that is absent reads as false here, just like one set to false.
    const auto sendsDeletes = [this](size_t index) {
        return scheduledAt(index)->options().value(kQVOperationOptionSendDeletesMadeHere).toBool();
    };
    EXPECT_TRUE(sendsDeletes(0));
    EXPECT_FALSE(sendsDeletes(1)) << "a new sync folder";
    EXPECT_FALSE(sendsDeletes(2)) << "an included folder";
}

// Until the folders had their first pass the engine's end of work is no
// "Completed": what changed here while the service was stopped is not known yet.
TEST_F(SyncServiceTest, NothingIsCompletedBeforeTheFirstPasses)
{
    service->prepareRemoteSnapshot();
    // Plays the engine's report that its work has ended, sent before the first passes. The status
    // must stay at Started; the same call after the wait is accepted.
    service->setQSyncStatus(syncStatusCompleted);
    EXPECT_EQ(status(), syncStatusStarted);
    ASSERT_TRUE(platform::testing::waitUntil([this] { return status() == syncStatusCompleted; }));
    service->setQSyncStatus(syncStatusCompleted);
    EXPECT_EQ(status(), syncStatusCompleted);
}

// A service killed in the middle of a download leaves its hidden download
// file beside the destination; the next start removes it, and only it.
TEST_F(SyncServiceTest, TheStartRemovesTheDownloadFilesAKilledRunLeft)
{
    // Both names have six characters between the prefix and the extension, and one lies in a
    // subfolder, so the search has to go below the top of the sync folder.
    const QStringList leftovers{"Docs/.download_a1B2c3.crdownload", "Docs/deep/.download_ZZ9zz9.crdownload"};
    // Each of these misses one condition: "short" has five characters, the video lacks the hidden
    // prefix, a.txt is an ordinary file, and the last has a matching name but lies outside the
    // sync folder.
    const QStringList kept{"Docs/.download_short.crdownload", "Docs/video.mp4.crdownload", "Docs/a.txt",
                           "Outside/.download_a1B2c3.crdownload"};
    for (const QString& name : leftovers + kept) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(local(name)).path()));
        QFile file(local(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    setFolders({{"/Docs", local("Docs")}});
    start();
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(local(name))) << qPrintable(name);
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(local(name))) << qPrintable(name);
}

// The engine drops a download that repeats one already waiting, without
// completing it; the upload held for it goes with it. A later operation that
// the allocator puts where the dropped download was must not take it.
TEST_F(SyncServiceTest, AnUploadHeldForADroppedDownloadGoesWithIt)
{
    // Bounds the search for a reused address, as the allocator need not ever hand out the same one
    // again.
    constexpr size_t kPlacesTried = 1000;
    ASSERT_TRUE(QDir().mkpath(local("Docs")));
    setFolders({{"/Docs", local("Docs")}});
    start();
    ASSERT_EQ(engine->scheduled(), QStringList{download("/Docs", local("Docs"))});
    // Kept only to compare addresses; it must not be dereferenced once the list is cleared.
    const QVSyncOperation* dropped = scheduledAt(0).get();
    {
        QMutexLocker lock(&engine->mutex);
        engine->operations.clear();
    }
    // Holding on to every new operation keeps its memory occupied, so each further one has to be
    // placed elsewhere until the old address comes up.
    std::vector<std::shared_ptr<QVSyncOperation>> later;
    while (later.size() < kPlacesTried && (later.empty() || later.back().get() != dropped))
        later.push_back(QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload));
    // Without a reused address the check below would pass whatever the service does, so the test
    // is skipped instead. The loop runs at least once, so back() is valid.
    if (later.back().get() != dropped)
        GTEST_SKIP() << "no new operation took the dropped download's place";
    // The paths differ from those of the dropped download, so only a match by address could
    // release the held upload.
    later.back()->setPath("/Other");
    later.back()->setAdditionalPath(local("Other"));
    complete(later.back(), true);
    // The list was emptied above, so any entry now would be that upload.
    EXPECT_TRUE(engine->scheduled().isEmpty()) << qPrintable(engine->scheduled().join('\n'));
}

TEST_F(SyncServiceTest, AMissingLocalFolderIsOfflineNeverMadeAgainNorMappedForDeletion)
{
    setFolders({{"/Docs", local("Unmounted/Docs")}});
    start();
    EXPECT_TRUE(engine->scheduled().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(local("Unmounted/Docs")));
    // Only the service's own two folders are watched, not the missing one.
    EXPECT_EQ(engine->watched, (QStringList{service->uploadingDir(), service->cacheDir()}));
    QVariantMap reply;
    service->getSyncStatus([&](const QVariantMap& r) { reply = r; });
    // The offline folders are reported inside info, under the key of the Started status.
    EXPECT_EQ(reply.value("info").toMap().value(syncStatusStarted).toMap().value("offline_paths").toStringList(),
              QStringList{local("Unmounted/Docs")});
    // A vanished folder's items map to nothing, so their disappearance deletes nothing remotely.
    EXPECT_EQ(service->remotePathOfLocalSyncPath(local("Unmounted/Docs/a.txt")), QString());
    // The mapping depends on the folder being there at the moment of the question, so it returns
    // without a restart. The file a.txt itself need not exist.
    ASSERT_TRUE(QDir().mkpath(local("Unmounted/Docs")));
    EXPECT_EQ(service->remotePathOfLocalSyncPath(local("Unmounted/Docs/a.txt")), QString("/Docs/a.txt"));
}

TEST_F(SyncServiceTest, AddingAFolderMakesItsLocalFolderAndTheDocumentsFolderLeavesUserDataOut)
{
    start();
    // Both paths are given in an untidy form on purpose: the trailing slash and the "/./" must be
    // gone from the stored entry, or the same folder could be stored under two keys.
    service->addSyncPath("/Docs/", documents() + "/./");
    EXPECT_TRUE(QFileInfo(documents()).isDir());
    EXPECT_EQ(config->settings().localSyncPaths, (QVariantMap{{"/Docs", documents()}}));
    // Only what was posted after the start counts. The exclusion comes before the added folder, so
    // the user data is already left out when the folder is announced.
    EXPECT_EQ(posted.mid(posted.indexOf("QSyncVaskDStart") + 1),
              (QStringList{"QSyncVaskRUverPathExcluded /Docs/Microsoft User Data", "QSyncVaskRUverPathAdded /Docs"}));
    EXPECT_EQ(engine->remoteExclusions, QStringList{"/Docs/Microsoft User Data"});
    EXPECT_TRUE(engine->watched.contains(documents()));
    EXPECT_EQ(engine->scheduled(), QStringList{download("/Docs", documents())});

    // The remote path is the key, so a second local folder replaces the first one.
    service->addSyncPath("/Docs", local("Elsewhere"));
    EXPECT_EQ(config->settings().localSyncPaths, (QVariantMap{{"/Docs", local("Elsewhere")}}))
        << "one entry per remote folder";
}

TEST_F(SyncServiceTest, RemovingAFolderCancelsEverythingBelowItAndAnnouncesItLater)
{
    ASSERT_TRUE(QDir().mkpath(local("Docs")));
    setFolders({{"/Docs", local("Docs")}});
    start();
    service->removeSyncPath("/Docs");
    EXPECT_TRUE(config->settings().localSyncPaths.isEmpty());
    // Both sides are cancelled because an upload starts with the local path and a download with
    // the remote one.
    EXPECT_EQ(engine->cancelledBelow, (QStringList{"/Docs", local("Docs")}));
    EXPECT_FALSE(engine->watched.contains(local("Docs")));
    // The removal is not announced yet when the call returns; the next check waits for it.
    EXPECT_FALSE(posted.contains("QSyncVaskRUverPathRemoved /Docs"));
    EXPECT_TRUE(platform::testing::waitUntil([this] { return posted.contains("QSyncVaskRUverPathRemoved /Docs"); }));
    EXPECT_TRUE(QFileInfo(local("Docs")).isDir()) << "the local folder stays";
}

TEST_F(SyncServiceTest, ExcludingAndIncludingAPath)
{
    ASSERT_TRUE(QDir().mkpath(local("Docs")));
    setFolders({{"/Docs", local("Docs")}});
    start();
    // Excluding twice must leave one stored entry and one engine exclusion, while the notification
    // is posted both times.
    for (int twice = 0; twice < 2; ++twice)
        service->excludeSyncPath("/Docs/private");
    EXPECT_EQ(config->settings().exclusionsSyncPaths, QStringList{"/Docs/private"});
    EXPECT_EQ(engine->localExclusions, QStringList{local("Docs/private")});
    EXPECT_TRUE(engine->cancelledBelow.contains("/Docs/private"));
    EXPECT_EQ(posted.count("QSyncVaskRUverPathExcluded /Docs/private"), 2);
    bool base = false;
    EXPECT_TRUE(service->isRemotePathExcluded("/Docs/private", &base));
    EXPECT_TRUE(base);

    // A service started later hands the stored exclusion to its engine.
    makeService();
    start();
    EXPECT_EQ(engine->remoteExclusions, QStringList{"/Docs/private"});
    EXPECT_EQ(engine->localExclusions, QStringList{local("Docs/private")});

    // The restart has scheduled work of its own, so only what follows this count belongs to the
    // include.
    const qsizetype before = engine->scheduled().size();
    service->includeSyncPath("/Docs/private");
    EXPECT_TRUE(config->settings().exclusionsSyncPaths.isEmpty());
    EXPECT_TRUE(engine->remoteExclusions.isEmpty());
    EXPECT_TRUE(QFileInfo(local("Docs/private")).isDir());
    // The remote tree has no /Docs/private, so the folder, made anew on this side, is uploaded
    // instead of downloaded.
    EXPECT_EQ(engine->scheduled().mid(before), QStringList{upload(local("Docs/private"), "/Docs/private")});
    EXPECT_TRUE(posted.contains("QSyncVaskRUverPathIncluded /Docs/private"));
}

TEST_F(SyncServiceTest, FileCommandsTable)
{
    start();
    struct Case {
        std::function<void()> command;
        QString scheduled;
        QVariantMap options;
    };
    // Deleting to the trash sets the option except for items already below /Trash. /Trashcan/a
    // shows that the folder name is matched whole: as a mere prefix, "/Trash" would match it too.
    // A download adds just the file name to the target folder, while caching keeps the full remote
    // path below the cache folder and hands the options through.
    const Case cases[] = {
        {[this] { service->deleteFile("/Docs/a", true); }, "3,1 /Docs/a -> ", {{"trash", true}}},
        {[this] { service->deleteFile("/Trash/a", true); }, "3,1 /Trash/a -> ", {}},
        {[this] { service->deleteFile("/Trashcan/a", true); }, "3,1 /Trashcan/a -> ", {{"trash", true}}},
        {[this] { service->deleteFile("/Docs/a", false); }, "3,1 /Docs/a -> ", {}},
        {[this] { service->renameFile("/a", "/b"); }, "2,1 /a -> /b", {}},
        {[this] { service->restoreFile("/Trash/a"); }, "5,1 /Trash/a -> ", {}},
        {[this] { service->downloadFile("/Docs/a.txt", "/home/u/Downloads"); }, "1,2 /Docs/a.txt -> /home/u/Downloads/a.txt", {}},
        {[this] { service->cacheFile("/Docs/a.txt", {{"k", 1}}); },
         "1,2 /Docs/a.txt -> " + service->cacheDir() + "/Docs/a.txt", {{"k", 1}}},
    };
    for (const Case& c : cases) {
        c.command();
        // Each command appends one operation, so the newest is the last. The options are compared
        // as a whole, so an empty map in the table means that none may be set.
        const auto operation = scheduledAt(engine->operations.size() - 1);
        EXPECT_EQ(engine->scheduled().last(), c.scheduled);
        EXPECT_EQ(operation->options(), c.options) << qPrintable(c.scheduled);
    }
}

TEST_F(SyncServiceTest, SpaceLimitAndCacheRebuildNotifications)
{
    start();
    struct Case {
        QVariantMap userInfo;
        bool suspended;
    };
    // The text "yes" must not suspend the engine, although QVariant's own conversion to bool would
    // make it true.
    const Case cases[] = {{{{"spaceLimit", true}}, true}, {{}, false}, {{{"spaceLimit", "yes"}}, false}};
    for (const Case& c : cases) {
        service->setSpaceLimitChanged(c.userInfo);
        EXPECT_EQ(engine->suspended, c.suspended);
    }


    // The user's pause and the space limit hold the engine each on its own account.
    const struct {
        // In "plrf" both holds are set, r lifts the pause while the limit still holds, and f lifts
        // the limit, so the engine runs. In "lpr" the limit is left, so it stays suspended.
        const char* steps; // p pause, r resume, l limit reached, f limit lifted
        bool suspended;
    } holds[] = {{"pf", true}, {"plf", true}, {"lpr", true}, {"lprf", false}, {"plrf", false}, {"lfp", true}};
    for (const auto& h : holds) {
        SCOPED_TRACE(h.steps);
        // Both holds outlive a round of the loop, so each sequence starts by lifting them.
        service->resumeSync();
        service->setSpaceLimitChanged({});
        for (const char* step = h.steps; *step; ++step) {
            switch (*step) {
            case 'p': service->pause(); break;
            case 'r': service->resumeSync(); break;
            case 'l': service->setSpaceLimitChanged({{"spaceLimit", true}}); break;
            case 'f': service->setSpaceLimitChanged({{"spaceLimit", false}}); break;
            }
        }
        EXPECT_EQ(engine->suspended, h.suspended);
    }
    service->resumeSync();
    service->setSpaceLimitChanged({});

    const QString database = service->cachedSnapshotFilepath() + ".db";
    const QString downloaded = service->cachedSnapshotFilepath() + "__";
    // Empty files are enough, because only their existence is checked.
    for (const QString& path : {database, downloaded}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A request to clean "cloud" leaves the cached snapshot alone; "space" removes the database
    // and the downloaded file.
    service->resetSpaceCache({{"clean", "cloud"}});
    EXPECT_TRUE(QFileInfo::exists(database));
    service->resetSpaceCache({{"clean", "space"}});
    EXPECT_FALSE(QFileInfo::exists(database));
    EXPECT_FALSE(QFileInfo::exists(downloaded));
}

TEST_F(SyncServiceTest, CloseSavesACleanCloseAndEndsTheProcess)
{
    start();
    service->close();
    // The fixture counts the exit instead of ending the test program, so the checks can go on
    // after close.
    EXPECT_EQ(exits, 1);
    // Read through a settings object of its own, so the value must have been written out by close
    // and not just be held in the service.
    EXPECT_TRUE(platform::SettingsDomain(platform::kQuarnDomain).subDictionary("QSyncVaskD").value("closedOk").toBool());
}

// Cancelling waits for the engine's transfers to end; one that ends then
// reports to the service from its own thread, which must not wait for the cancel.
TEST_F(SyncServiceTest, TransfersEndingWhileTheStartWaitsAreCancelledCanReport)
{
    // The join makes the cancel wait for the report. If the service held a lock during the cancel
    // that the report needs, the two would block each other and the test would hang here.
    const auto reportFromATransferThread = [this] {
        QVSyncOperation ended;
        ended.setSuccessful(true);
        std::thread transfer([&] { service->syncClientDidCompleteOperation(nullptr, &ended); });
        transfer.join();
    };
    whileCancelling = reportFromATransferThread;
    for (const bool cancelBeforeTheEngineExists : {true, false}) {
        SCOPED_TRACE(cancelBeforeTheEngineExists ? "cancelled before the engine exists" : "cancelled after the start");
        makeService();
        // With no engine to pass it on to yet, this cancel has to be remembered and reach the
        // engine during the start. Together with the cancel after the start that makes 2, against
        // 1 in the other case.
        if (cancelBeforeTheEngineExists)
            service->cancelStartUpWaits();
        start();
        service->cancelStartUpWaits();
        EXPECT_EQ(engine->waitCancels, cancelBeforeTheEngineExists ? 2 : 1);
    }
}

TEST_F(SyncServiceTest, FinishedOperationsKeepTheModificationTimesOfTheLocalFiles)
{
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    remote.addItemAtPath("/Docs/a.txt", {{NSFileType, NSFileTypeRegular}, {NSFileSize, quint64(1)},
                                         {NSFileModificationDate, modified}});
    // A local folder that is missing maps to nothing, so it has to exist for paths to be
    // translated between the two sides.
    ASSERT_TRUE(QDir().mkpath(local("Docs")));
    setFolders({{"/Docs", local("Docs")}});
    makeService();
    start();
    // Reports an operation that was never in the engine's list. The types are 1 for a sync, 2 for
    // a rename and 3 for a delete.
    const auto finish = [this](qint32 type, qint32 direction, const QString& path, const QString& additionalPath,
                               bool successful = true) {
        auto operation = QVSyncOperation::create(type, direction);
        operation->setPath(path);
        operation->setAdditionalPath(additionalPath);
        complete(operation, successful);
    };
    finish(1, 2, "/Docs/a.txt", local("Docs/a.txt"));
    // The time is the one the remote tree holds for the file, in seconds and stored under the
    // local path; no local file was made here.
    EXPECT_EQ(engine->mtimes.value(local("Docs/a.txt")), 1'700'000'000.0) << "a download";
    finish(1, 1, local("Docs"), "/Docs");
    EXPECT_FALSE(engine->mtimes.contains(local("Docs"))) << "a folder's time says nothing of its files";
    // The rename names remote paths, yet the entry must move from the local Docs/a.txt to the
    // local Docs/b.txt.
    finish(2, 1, "/Docs/a.txt", "/Docs/b.txt");
    EXPECT_EQ(engine->mtimes.keys(), QStringList{local("Docs/b.txt")});
    finish(3, 1, "/Docs/b.txt", QString(), false);
    EXPECT_TRUE(engine->mtimes.contains(local("Docs/b.txt"))) << "a failed delete changes nothing";
    // The same delete, now successful, removes the last entry.
    finish(3, 1, "/Docs/b.txt", QString());
    EXPECT_TRUE(engine->mtimes.isEmpty());
}
