// The service object over a fake engine: start-up statuses, what each command
// hands the engine, where restored files may go, the backed-up test, the
// queries and the temporary files.
#include "services/restore/tests/RestoreServiceFixture.h"

#include "interfaces/BackupContract.h"

#include "core/net/tests/QtPrinters.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/paths/Paths.h"

#include <QFile>

#include <functional>

#include <unistd.h>

namespace {

using Operation = QVSyncOperation;

// One operation as the engine should receive it. For downloads additionalPath is the local file to
// write; it stays empty for operations that write none, and a local change repeats its own path
// there.
struct Expected {
    qint32 type;
    qint32 direction;
    QString path;
    QString additionalPath;
    QVariantMap options;
};

// Only the existence of the file matters to the tests. A failed ASSERT leaves just this helper, so
// the calling test carries on.
void writeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write("in the way");
}

// Gives each test a started service and an existing destination folder. Tests that have to see the
// service before or during start-up use the base fixture directly.
class RestoreService : public RestoreServiceFixture {
protected:
    void SetUp() override
    {
        destination = home.filePath("Restore");
        QDir().mkpath(destination);
        service->startService();
    }

    // Destinations in the order of scheduling. An operation without one adds an empty string
    // instead of being skipped, so the length of the list also tells how many operations were
    // scheduled.
    QStringList scheduledDestinations() const
    {
        QStringList paths;
        for (const auto& operation : engine->scheduled)
            paths << operation->additionalPath();
        return paths;
    }

    QString destination;
};

} // namespace

TEST_F(RestoreServiceFixture, StartUpEndsStartedOnceTheEngineHoldsASnapshot)
{
    EXPECT_EQ(statusReply(), (QVariantMap{{"status", QString()}, {"info", QVariantMap()}}));
    // This already holds before startService(), so it says nothing about start-up;
    // checkForTaskDone() is the one asked about that below.
    EXPECT_TRUE(service->preliminiaryTaskIsDone());
    service->startService();
    // The boot-strapping entry stays in the info, with an empty task list, after the status has
    // moved on to started.
    EXPECT_EQ(statusReply(),
              (QVariantMap{{"status", qbackupstatus::qbackupdStatusStarted},
                           {"info", QVariantMap{{qbackupstatus::qbackupdStatusBootStrapping,
                                                 QVariantMap{{"tasks_status", QVariantList()}}}}}}));
    EXPECT_TRUE(service->checkForTaskDone());
    EXPECT_EQ(engine->loads, 1);
}

TEST_F(RestoreServiceFixture, AStartUpWaitingForASnapshotEndsWhenCancelled)
{
    qrestore_xpc::Dependencies dependencies;
    // This engine never gets a snapshot, so it keeps handing out null and start-up has nothing to
    // finish with.
    dependencies.makeEngine = [](QNeoRestoreConfig&, QVSyncClientDelegate&) { return std::make_unique<FakeRestoreEngine>(); };
    qrestore_xpc waiting(*config, std::move(dependencies));
    // startService() blocks while it waits, so it needs a thread of its own.
    std::thread startUp([&] { waiting.startService(); });
    // The cancel may come before the other thread has begun to wait. It has to count in that order
    // too, or join() would never return.
    waiting.cancelStartUpWaits();
    startUp.join();
    EXPECT_FALSE(waiting.checkForTaskDone());
    EXPECT_NE(waiting.statusStore().status(), qbackupstatus::qbackupdStatusStarted);
}

TEST_F(RestoreService, EachCommandHandsTheEngineItsOperations)
{
    const QString d = destination;
    // Each case lists the complete set of operations in their order. A download takes its file
    // name from the last part of the remote path; a restored version uses the given name and keeps
    // "#12" in the remote path. The destination with a trailing slash must not lead to a double
    // one.
    const struct {
        const char* name;
        std::function<void(qrestore_xpc&)> command;
        QList<Expected> expected;
    } cases[] = {
        {"download keeps the name", [&](qrestore_xpc& s) { s.downloadFile("/Users/a/Documents/report.pdf", d); },
         {{Operation::kTypeSync, Operation::kDirectionDownload, "/Users/a/Documents/report.pdf", d + "/report.pdf", {}}}},
        {"version under the given name",
         [&](qrestore_xpc& s) { s.restoreVersion("/Users/a/r.pdf#12", d + "/", "r (old).pdf"); },
         {{Operation::kTypeFileDownload, Operation::kDirectionDownload, "/Users/a/r.pdf#12", d + "/r (old).pdf", {}}}},
        {"versions delete", [&](qrestore_xpc& s) { s.deleteFile("/a/f", {"/a/f#1", "/a/f#2"}); },
         {{Operation::kTypeDelete, Operation::kDirectionUpload, "/a/f", {},
           {{"delete_type", "versions"}, {"versions_paths", QStringList{"/a/f#1", "/a/f#2"}}}}}},
        {"delete without versions has no options", [&](qrestore_xpc& s) { s.deleteFile("/a/f", {}); },
         {{Operation::kTypeDelete, Operation::kDirectionUpload, "/a/f", {}, {}}}},
        {"delete of everything", [&](qrestore_xpc& s) { s.deleteFileAndAllVersion("/a/f"); },
         {{Operation::kTypeDelete, Operation::kDirectionUpload, "/a/f", {}, {{"delete_type", "all"}}}}},
        {"restore from the trash", [&](qrestore_xpc& s) { s.restoreFile("/Trash/f"); },
         {{Operation::kTypeRestore, Operation::kDirectionUpload, "/Trash/f", {}, {}}}},
        {"unmark, then download", [&](qrestore_xpc& s) { s.unmarkDeletedFile("/a/gone.txt", d); },
         {{Operation::kTypeUndelete, Operation::kDirectionDownload, "/a/gone.txt", {}, {}},
          {Operation::kTypeSync, Operation::kDirectionDownload, "/a/gone.txt", d + "/gone.txt", {}}}},
        {"local change, one level", [&](qrestore_xpc& s) { s.localSnapshotChanged("/a/dir", true); },
         {{Operation::kTypeSync, Operation::kDirectionUpload, "/a/dir", "/a/dir", {{QVOperationOptionsOneLevelDiff, true}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one engine, so what the previous one scheduled has to go first.
        engine->scheduled.clear();
        c.command(*service);
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(engine->scheduled.size(), size_t(c.expected.size()));
        for (qsizetype i = 0; i < c.expected.size(); ++i) {
            const Operation& operation = *engine->scheduled.at(size_t(i));
            EXPECT_EQ(operation.type(), c.expected[i].type);
            EXPECT_EQ(operation.direction(), c.expected[i].direction);
            EXPECT_EQ(operation.path(), c.expected[i].path);
            EXPECT_EQ(operation.additionalPath(), c.expected[i].additionalPath);
            EXPECT_EQ(operation.options(), c.expected[i].options);
        }
    }
    engine->scheduled.clear();
    // Gives "/gone.txt" as in the case above: the fake engine writes no file, so the name is still
    // free.
    service->unmarkDeletedFile("/a/gone.txt", d);
    ASSERT_EQ(engine->scheduled.size(), 2u);
    const auto dependencies = engine->scheduled.at(1)->dependencies();
    EXPECT_EQ(dependencies.size(), 1u);
    // Compares addresses, as the download must depend on this very operation and not on an equal
    // one. The check for an empty list is needed because a failed EXPECT does not stop the test
    // before front().
    EXPECT_EQ(dependencies.empty() ? nullptr : dependencies.front().get(), engine->scheduled.at(0).get())
        << "the download waits for the unmark";
}

TEST_F(RestoreService, WritesGoOnlyBelowThePlainFolderTheClientNamed)
{
    const QString d = destination;
    // The first three have a bad remote path: "..", "." or no leading slash. The next three have a
    // bad folder: relative, with ".." in it, or empty. The last four have a bad file name: one
    // that climbs out, one with a slash, an empty one, and one with a null character, at which C
    // functions would cut the name short.
    const std::function<void(qrestore_xpc&)> refused[] = {
        [&](qrestore_xpc& s) { s.downloadFile("/a/..", d); },
        [&](qrestore_xpc& s) { s.downloadFile("/a/./b", d); },
        [&](qrestore_xpc& s) { s.downloadFile("relative/b", d); },
        [&](qrestore_xpc& s) { s.downloadFile("/a/b", "relative"); },
        [&](qrestore_xpc& s) { s.downloadFile("/a/b", d + "/../elsewhere"); },
        [&](qrestore_xpc& s) { s.downloadFile("/a/b", QString()); },
        [&](qrestore_xpc& s) { s.restoreVersion("/a/b#1", d, "../b"); },
        [&](qrestore_xpc& s) { s.restoreVersion("/a/b#1", d, "sub/b"); },
        [&](qrestore_xpc& s) { s.restoreVersion("/a/b#1", d, QString()); },
        [&](qrestore_xpc& s) { s.restoreVersion("/a/b#1", d, QStringLiteral("a") + QChar(0)); },
    };
    for (const auto& command : refused)
        command(*service);
    EXPECT_EQ(scheduledDestinations(), QStringList()) << "nothing may be written there";
    service->unmarkDeletedFile("/a/b", "relative");
    // Removing the mark writes nothing locally, so a refused folder drops only the download that
    // would follow. What is left is one operation with an empty destination.
    EXPECT_EQ(scheduledDestinations(), QStringList{QString()}) << "only the mark is removed";
}

TEST_F(RestoreService, AnItemInTheWayIsKeptAndTheRestoreTakesAFreeName)
{
    // With "report.pdf" and "report 1.pdf" both taken, counting has to go on to 2.
    writeFile(destination + "/report.pdf");
    writeFile(destination + "/report 1.pdf");
    // The link itself counts as an item in the way, whatever it points to; writing to that name
    // would follow it out of the destination folder. Having no extension, the free name is "notes
    // 1".
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(destination + "/notes").constData()), 0);
    service->downloadFile("/a/report.pdf", destination);
    service->restoreVersion("/a/notes#3", destination, "notes");
    service->downloadFile("/a/fresh.txt", destination);
    EXPECT_EQ(scheduledDestinations(),
              (QStringList{destination + "/report 2.pdf", destination + "/notes 1", destination + "/fresh.txt"}));
    // Asked with null for both arguments, so the answer cannot depend on the operation.
    EXPECT_EQ(service->syncClientShouldHandleConflictWithOperation(nullptr, nullptr), Operation::kConflictModeKeepBoth)
        << "a conflict the engine finds itself keeps both too";
}

TEST_F(RestoreService, AnExcludedFolderSchedulesNoLocalChange)
{
    // The fake looks for the exact path in this set. The same call on a folder that is not
    // excluded schedules an upload, as the command test shows.
    engine->excluded.insert("/a/excluded");
    service->localSnapshotChanged("/a/excluded", false);
    EXPECT_TRUE(engine->scheduled.empty());
}

TEST_F(RestoreServiceFixture, BackedUpPathsCompareWholeComponentsAndTheRootCounts)
{
    // "/Users/a/DocumentsOld" begins with the same characters as the set but is a different
    // component, so it does not count. The root needs care because it already ends in a slash:
    // adding another before comparing would look for "//" and match nothing. A parent of a set is
    // not backed up itself.
    const struct {
        QStringList sets;
        QString path;
        bool backedUp;
    } cases[] = {
        {{"/Users/a/Documents"}, "/Users/a/Documents/x.txt", true},
        {{"/Users/a/Documents"}, "/Users/a/Documents", true},
        {{"/Users/a/Documents"}, "/Users/a/Documents/deep/er/y", true},
        {{"/Users/a/Documents"}, "/Users/a", false},
        {{"/Users/a/Documents"}, "/Users/a/DocumentsOld/x.txt", false},
        {{"/Users/a/Documents"}, "/Users/a/Doc", false},
        {{"/Users/a/Documents"}, "/", false},
        {{"/"}, "/", true},
        {{"/"}, "/Users/a/anything", true},
        {{"/a", "/b/c"}, "/b/c/d", true},
        {{"/a"}, "a/x", false},
    };
    for (const auto& c : cases) {
        platform::SettingsDomain(platform::kQuarnDomain).update([&](QVariantMap& d) {
            QVariantMap sets;
            for (const QString& set : c.sets)
                sets.insert(set, set);
            d["QBackupD"] = QVariantMap{{"backuppedPaths", sets}};
        });
        // The settings were changed behind the service's back, so it has to read them again before
        // each question.
        service->refreshConfig();
        EXPECT_EQ(service->isPathBackupped(c.path), c.backedUp) << qPrintable(c.sets.join(',') + " " + c.path);
    }
}

TEST_F(RestoreService, QueriesAnswerFromTheEngineAndTheSettings)
{
    remoteItems = {{"/Users/a/Documents", NSFileTypeDirectory}};
    engine->snapshot = makeSnapshot();
    // Starts with a value no query gives, so a callback that is not called shows up. The checks
    // follow directly, so the callbacks have to run before the query returns.
    QVariantMap info{{"unset", true}};
    service->remoteFileInfo("/Users/a/Documents", [&](const QVariantMap& r) { info = r; });
    EXPECT_EQ(info.value(NSFileType), NSFileTypeDirectory);
    service->remoteFileInfo("/not/there", [&](const QVariantMap& r) { info = r; });
    EXPECT_TRUE(info.isEmpty());
    QString text = "unset";
    service->uploadingDir([&](const QString& r) { text = r; });
    EXPECT_EQ(text, QString());
    service->cacheDir([&](const QString& r) { text = r; });
    EXPECT_EQ(text, platform::paths::applicationSupport() + "/QBackupD/Cache");
    service->allPathsInSync([&](const QVariantMap& r) { info = r; });
    EXPECT_EQ(info, (QVariantMap{{"/Users/a/Documents", "/Users/a/Documents"}}));
    // Nothing here has any versions, so the version queries have to answer with empty lists or
    // zero.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(service->versionsForFileAtPath("/Users/a/Documents/x", now).isEmpty());
    EXPECT_TRUE(service->allVersionsBeforeDate(now).isEmpty());
    EXPECT_EQ(service->countVersionsForFileAtPath("/Users/a/Documents/x", now), 0);
    EXPECT_TRUE(service->lastVersionForFileAtPath("/Users/a/Documents/x").isEmpty());
    EXPECT_TRUE(service->attributeOfUploadingFile(home.path()).isEmpty());
    service->deleteFileAndAllVersion("/a/f");
    // Type 3 is the delete and direction 1 the upload. The options travel along, so a client can
    // tell this from a delete of single versions.
    EXPECT_EQ(service->allPendingOperations(),
              (QVariantList{QVariantMap{{"path", "/a/f"}, {"additionalPath", QString()}, {"type", quint32(3)},
                                        {"direction", quint32(1)}, {"successful", false},
                                        {"options", QVariantMap{{"delete_type", "all"}}}}}));
}

TEST_F(RestoreService, SnapshotFilesArePrivateAndOnlyThisProcesssFilesAreCleanedUp)
{
    QString handedOut;
    // The path handed out has no suffix. The database lies beside it with ".db" added, which is
    // why the file checks add it while the snapshot is loaded by the bare path.
    service->remoteSnapshot([&](const QString& path) { handedOut = path; });
    ASSERT_FALSE(handedOut.isEmpty());
    EXPECT_TRUE(handedOut.startsWith(platform::paths::privateTemporary() + "/temp_")) << qPrintable(handedOut);
    EXPECT_EQ(QFile::permissions(handedOut + ".db") & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_TRUE(DirSnapshot::initWithContentsOfFileForDirectory(handedOut, "/", "backup").loaded());
    // Has the same folder and the same "temp_" beginning as the service's own files, so cleaning
    // up by name pattern alone would wrongly remove it.
    const QString foreign = platform::paths::privateTemporary() + "/temp_another_program.db";
    writeFile(foreign);
    const QString shared = platform::paths::temporary() + "/download_someone";
    writeFile(shared);

    service->cleanTmp();
    EXPECT_FALSE(QFile::exists(handedOut + ".db"));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(QFile::exists(shared));

    service->remoteSnapshot([&](const QString& path) { handedOut = path; });
    // Makes sure there is a file to remove; otherwise the check after close() would pass without
    // proving anything.
    ASSERT_TRUE(QFile::exists(handedOut + ".db"));
    service->close();
    // Closing asks for the exit through the fixture, which counts it, so the test goes on and can
    // look at what was cleaned up.
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(QFile::exists(handedOut + ".db"));
    EXPECT_TRUE(QFile::exists(foreign));
}

TEST_F(RestoreServiceFixture, ThePasswordIsHeldNotStored)
{
    service->setPasswd("s3cret");
    EXPECT_EQ(config->password(), std::optional<QString>("s3cret"));
    service->setPasswd(QString());
    // An empty password is still a password that was set, which is not the same as having none.
    EXPECT_EQ(config->password(), std::optional<QString>(QString()));
    QFile settings(platform::SettingsDomain(platform::kQuarnDomain).filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the file, so the password would be found under whatever key it was
    // stored.
    EXPECT_FALSE(settings.readAll().contains("s3cret"));
}
