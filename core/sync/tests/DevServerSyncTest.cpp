// Sync operations against the local stand-in service over HTTPS: the chunked
// upload loop, downloads that fail, and folder passes in backup and sync mode
// over added, modified, deleted and renamed files. The engine's own client is
// stood in for by FakeSyncDelegate (queues, snapshots, status, rename list).
#include "FakeSyncDelegate.h"

#include "core/net/QVCurlTransport.h"
#include "core/testsupport/QVManualClock.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/server/QSSRemoteServer.h"
#include "core/server/tests/TestParametersDelegate.h"
#include "core/sync/QVUploadJob.h"
#include "core/sync/QVUploadJournal.h"
#include "core/sync/QVUploadSource.h"
#include "core/util/FileUtilities.h"
#include "devserver/testsupport/ServerItemState.h"
#include "devserver/testsupport/SuiteServer.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TemporaryHome.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using devserver::testing::SuiteServer;
using Op = QVSyncOperation;

// Runs real sync operations against a server process and judges them by what ends up on either
// side. A test picks the mode with makeDelegate, lays out local files, and tells the delegate what
// the engine would know: remote snapshot, stored times and digests, renames. Then run schedules
// the operation and waits for it, and remoteContent and readFile fetch the results. The server is
// shared by the tests of a suite, while folder, delegate and client are new for each test.
// DevServerUploadTest builds on the same fixture and adds request counts, the resume journal and
// version counts, which show not just the result but how often something was sent.
constexpr qint32 kOverwrite = 1;
const QDateTime kFirstDate = QDateTime::fromSecsSinceEpoch(1'650'000'000, Qt::UTC);
// One hour apart and both in whole seconds, so a rewritten file differs in time from its first
// form, and nothing is lost when a date is stored as seconds since the epoch.
const QDateTime kLaterDate = kFirstDate.addSecs(3600);

// Makes the parent folders too, so "/sub/b.txt" needs no preparation. The date is set after the
// close, since writing would move the modification time to now. A failed ASSERT here leaves only
// this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& content, const QDateTime& date = kFirstDate)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    ASSERT_TRUE(lutimesItemAtPath(path, date));
}

// Gives a marker text for a file that can't be opened, so that a missing file isn't mistaken for
// an empty one in a comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Fixture for both suites of tests. GoogleTest makes a new object for each test, so everything but
// the static server starts afresh.
class DevServerSyncTest : public ::testing::Test {
protected:
    // Runs once per suite, and DevServerUploadTest inherits it: in a full run the one devServer
    // object is started, stopped and started again. A start that fails isn't reported here but by
    // the check of error() in SetUp.
    static void SetUpTestSuite()
    {
        devServer.start();
    }
    static void TearDownTestSuite()
    {
        devServer.stop();
    }

    // The order matters: the server's error is looked at before anything talks to it, then the
    // hooks are reset so that faults, drops and the request log of an earlier test don't reach
    // this one, and then the client is built on the server's address and account.
    void SetUp() override
    {
        ASSERT_TRUE(devServer.error().isEmpty()) << qPrintable(devServer.error());
        ASSERT_TRUE(devServer->resetHooks());
        server = QSSRemoteServer::initWithAPIURL(devServer->baseUrl(), {}, {}, {}, {}, {});
        parameters = std::make_shared<TestParametersDelegate>(devServer->userName(), devServer->password());
        server->setDelegate(parameters);
        server->networkRequestManager().setClock(clock);
        // Takes the running test's name as the remote folder, for example "/ChunkTable", so that
        // tests sharing the server keep their remote files apart.
        remoteRoot = QLatin1Char('/') +
                     QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Must come before the first run of a test, as the delegate is null until then. The delegate's
    // root is the test's temporary folder; a test that transfers into another folder has to move
    // the root itself.
    void makeDelegate(bool backupMode)
    {
        delegate = std::make_unique<FakeSyncDelegate>(backupMode);
        delegate->root = folder.path();
    }

    // The source goes in path and the destination in additionalPath: local then remote for an
    // upload, remote then local for a download. The conflict mode set here is a default, and the
    // conflict tests replace it with kConflictModeAsk before they run the operation.
    Op::Ptr operation(qint32 type, qint32 direction, const QString& path, const QString& additionalPath)
    {
        auto created = Op::create(type, direction);
        created->setPath(path);
        created->setAdditionalPath(additionalPath);
        created->setPreferredConfilctReolutionMode(kOverwrite);
        return created;
    }

    // Waits in three steps: the operation finishes, the delegate has nothing more to do, and the
    // operation is released. Tests read the delegate's lists and replace its callbacks right after
    // this returns, so returning at the first step could let them meet work still in progress. A
    // timeout fails the test but returns only from here, so the checks after it still run.
    void run(const Op::Ptr& op)
    {
        delegate->schedule(op, server);
        ASSERT_TRUE(op->waitUntilFinished(60s));
        ASSERT_TRUE(delegate->waitUntilIdle(60000));
        ASSERT_TRUE(FakeSyncDelegate::waitUntilReleased(op, 60000));
    }

    // The remote file's content through a plain chunked read.
    QByteArray remoteContent(const QString& path)
    {
        // A folder counts as missing here, just like a path the server doesn't know, because the
        // tests compare file contents.
        QVariantMap info;
        if (!server->fileExistsAtPathAdditionalInfo(path, &info) || info.value(QSSIsDirectory).toBool())
            return "<missing>";
        QByteArray data;
        bool eof = false;
        while (!eof) {
            // The next offset is the number of bytes already held, so the pieces join without
            // gaps. A file under 1024 bytes, as in these tests, fits in one piece.
            const QByteArray piece = server->downloadChunkForFile(path, quint64(data.size()), 1024, &eof);
            // An empty piece without the end flag leaves the offset where it was, and the loop
            // would ask for the same place forever; it gives up with its own marker instead.
            if (piece.isEmpty() && !eof)
                return "<failed>";
            data += piece;
        }
        return data;
    }

    // Plain joining, so the relative path has to begin with a slash.
    QString local(const QString& relative) const { return folder.path() + relative; }

    // Static because starting a server for each test would be wasteful; the hooks are therefore
    // shared state that has to be reset.
    static inline SuiteServer devServer;
    platform::testing::TemporaryHome home;
    QTemporaryDir folder;
    std::shared_ptr<QVManualClock> clock = std::make_shared<QVManualClock>();
    std::shared_ptr<TestParametersDelegate> parameters;
    std::shared_ptr<QSSRemoteServer> server;
    // Declared after server, so it is destroyed before it.
    std::unique_ptr<FakeSyncDelegate> delegate;
    QString remoteRoot;
};

// The progress lists show a chunk of 4 bytes: of 10 bytes, 4 are 40 percent and 8 are 80. The last
// chunk makes no report, so 8 bytes give just 50, and an empty file gives none although it still
// reaches the server.
TEST_F(DevServerSyncTest, ChunkTable)
{
    struct Case {
        const char* name;
        QByteArray content;
        int faultsBeforeSuccess;   // failed answers of the first chunk
        bool cancelAfterFirstChunk;
        bool successful;
        QList<double> progress;
    };
    const Case cases[] = {
        {"empty file", "", 0, false, true, {}},
        {"exact multiple", "01234567", 0, false, true, {50}},
        {"remainder", "0123456789", 0, false, true, {40, 80}},
        {"failure then retry", "0123456789", 1, false, true, {40, 80}},
        {"abort", "0123456789", 0, true, false, {40}},
    };
    makeDelegate(false);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a file of its own, "/exact_multiple.bin" for instance, so a case can't
        // pass on what an earlier one left on the server.
        const QString name = QStringLiteral("/%1.bin").arg(QString::fromLatin1(test.name).replace(' ', '_'));
        writeFile(local(name), test.content);
        if (test.faultsBeforeSuccess > 0) {
            // The first answers to the chunk call are 504, as many as the case asks for, and then
            // the server answers normally. The expected progress is that of an undisturbed upload:
            // a retried chunk isn't reported twice.
            ASSERT_TRUE(devServer->setFault("api/2/qss/upload_chunk", 504, {}, test.faultsBeforeSuccess));
        }
        {
            // One delegate serves all cases, so the reports of the last case have to go before the
            // next one. The list is shared with the thread that reports, hence the lock.
            const std::lock_guard lock(delegate->mutex);
            delegate->progress.clear();
        }
        // Refers to the loop's variables, which is fine as run doesn't return before the operation
        // is released. The next case puts its own callback in place.
        delegate->onProgress = [&](Op* reporting) {
            if (test.cancelAfterFirstChunk)
                reporting->cancel();
        };
        auto op = operation(Op::kTypeSync, Op::kDirectionUpload, local(name), remoteRoot + name);
        run(op);
        EXPECT_EQ(op->successful(), test.successful);
        EXPECT_EQ(delegate->progress, test.progress);
        // After the abort the server has 4 of 10 bytes but was not told of an end, so no file may
        // appear under the remote path.
        EXPECT_EQ(remoteContent(remoteRoot + name), test.successful ? test.content : QByteArray("<missing>"));
    }
}

// The remote snapshot lists a file that was never uploaded, so the operation sets out to fetch it
// and fails on the server's answer. The local file must come through untouched.
TEST_F(DevServerSyncTest, DownloadOfAMissingFileLeavesTheOldFileIntact)
{
    makeDelegate(false);
    const QString destination = local("/kept.txt");
    writeFile(destination, "old content");
    struct Case {
        const char* name;
        // Chooses the way of the download: 0 leads to the single request, 20 to the streamed form.
        qint64 snapshotSize;
    };
    // Both ways a file comes down: one reply for an empty file, the streamed form otherwise.
    for (const Case& test : {Case{"single request", 0}, Case{"streamed", 20}}) {
        SCOPED_TRACE(test.name);
        delegate->remoteSnapshot.addItemAtPath(remoteRoot + "/kept.txt",
                                               {{NSFileType, NSFileTypeRegular},
                                                {NSFileSize, test.snapshotSize},
                                                {NSFileModificationDate, kLaterDate}});
        auto op = operation(Op::kTypeSync, Op::kDirectionDownload, remoteRoot + "/kept.txt", destination);
        run(op);
        EXPECT_FALSE(op->successful());
        EXPECT_EQ(readFile(destination), "old content");
        // The one file is kept.txt itself. Hidden files are counted as well, so a partial download
        // under a dotted name would show.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no download file left";
    }
}

// The first pass fills the server, then one pass has to handle a change, a deletion and a rename
// together. As the remote path equals the local one here, remoteContent is asked for root plus the
// name rather than for remoteRoot.
TEST_F(DevServerSyncTest, BackupPassesOverAddModifyDeleteAndRename)
{
    makeDelegate(true);
    const QString root = folder.path(); // backup mode: the remote path is the local path
    writeFile(local("/a.txt"), "first a");
    writeFile(local("/gone.txt"), "to be deleted");
    writeFile(local("/old name.txt"), "renamed content");
    writeFile(local("/sub/b.txt"), "in a folder");
    run(operation(Op::kTypeSync, Op::kDirectionUpload, root, root));
    for (const char* name : {"/a.txt", "/gone.txt", "/old name.txt", "/sub/b.txt"})
        EXPECT_EQ(remoteContent(root + name), readFile(local(name))) << name;
    EXPECT_EQ(delegate->statusInfo.value("qbackupdStatusEnqueueing").isEmpty(), true) << "cleared at the end";

    // Both size and time differ from the first version, so the change can be seen without reading
    // the file.
    writeFile(local("/a.txt"), "second a, longer", kLaterDate);
    ASSERT_TRUE(QFile::remove(local("/gone.txt")));
    ASSERT_TRUE(QFile::rename(local("/old name.txt"), local("/new name.txt")));
    // The rename is handed to the pass as a pair of old and new path, as the engine's list of
    // renames would do.
    delegate->renames = {{local("/old name.txt"), local("/new name.txt")}};
    const auto second = operation(Op::kTypeSync, Op::kDirectionUpload, root, root);
    run(second);
    EXPECT_TRUE(second->successful());
    EXPECT_EQ(remoteContent(root + "/a.txt"), "second a, longer");
    EXPECT_EQ(remoteContent(root + "/new name.txt"), "renamed content");
    EXPECT_EQ(remoteContent(root + "/old name.txt"), "<missing>");
    // Looks at the last three submissions only, which leaves out those of the first pass, and
    // fixes their order: delete, sync, rename.
    EXPECT_EQ(delegate->submitted.mid(delegate->submitted.size() - 3),
              (QList<std::tuple<quint64, qint32, qint32>>{{1, 1, Op::kTypeDelete}, {1, 1, Op::kTypeSync},
                                                          {1, 1, Op::kTypeRename}}));

    // A deletion found by the scan is marked, so it can be undone.
    auto undelete = operation(Op::kTypeUndelete, Op::kDirectionDownload, root + "/gone.txt", root + "/gone.txt");
    run(undelete);
    EXPECT_TRUE(undelete->successful());
}

// Here the remote folder has another path than the local one, and the result is checked twice: on
// the server, and by bringing it down into an empty folder.
TEST_F(DevServerSyncTest, SyncPassesUploadThenDownloadIntoAnotherFolder)
{
    makeDelegate(false);
    writeFile(local("/a.txt"), "first a");
    writeFile(local("/gone.txt"), "to be deleted");
    writeFile(local("/sub/b.txt"), "in a folder");
    run(operation(Op::kTypeSync, Op::kDirectionUpload, folder.path(), remoteRoot));
    EXPECT_EQ(remoteContent(remoteRoot + "/sub/b.txt"), "in a folder");

    // Changed since the last transfer: the stored time is the remote one.
    writeFile(local("/a.txt"), "second a", kLaterDate);
    delegate->storedMtimes.insert(local("/a.txt"), double(kFirstDate.toSecsSinceEpoch()));
    ASSERT_TRUE(QFile::remove(local("/gone.txt")));
    ASSERT_TRUE(QFile::rename(local("/sub/b.txt"), local("/sub/c.txt")));
    delegate->renames = {{local("/sub/b.txt"), local("/sub/c.txt")}};
    auto second = operation(Op::kTypeSync, Op::kDirectionUpload, folder.path(), remoteRoot);
    // This pass is set to carry deletions over to the other side, and the check on gone.txt below
    // relies on it.
    second->setOptions({{QVOperationOptionsDeleteInTranfer, true}});
    run(second);
    EXPECT_EQ(remoteContent(remoteRoot + "/a.txt"), "second a");
    EXPECT_EQ(remoteContent(remoteRoot + "/sub/c.txt"), "in a folder");
    EXPECT_EQ(remoteContent(remoteRoot + "/sub/b.txt"), "<missing>");
    EXPECT_EQ(remoteContent(remoteRoot + "/gone.txt"), "<missing>") << "moved to the trash";

    QTemporaryDir other;
    // The local side is now the second folder, so the delegate's root has to follow before the
    // download is scheduled.
    delegate->root = other.path();
    run(operation(Op::kTypeSync, Op::kDirectionDownload, remoteRoot, other.path()));
    EXPECT_EQ(readFile(other.path() + "/a.txt"), "second a");
    EXPECT_EQ(readFile(other.path() + "/sub/c.txt"), "in a folder");
    // The download brings what the server holds now, so a file deleted in the earlier pass must
    // not come back.
    EXPECT_FALSE(QFileInfo::exists(other.path() + "/gone.txt"));
}



// ---- The upload path: straight from the file, resumed, never twice ---------------------------

class DevServerUploadTest : public DevServerSyncTest {
protected:
    // The service calls the server saw for one path since the hooks were reset.
    static int callsTo(const QString& servicePath)
    {
        int count = 0;
        const QJsonArray all = devServer->admin(QStringLiteral("requests"), {}, false).json().value("requests").toArray();
        // Compares the whole path with its leading slash, "/api/2/qss/upload_chunk", whereas
        // setFault and setDrop are given the path without it.
        for (const QJsonValue& entry : all)
            count += entry.toObject().value("path").toString() == servicePath ? 1 : 0;
        return count;
    }

    // The uploads of one item the server saw since the hooks were reset.
    static int uploadsOf(const QString& remotePath)
    {
        int count = 0;
        const QJsonArray all = devServer->admin(QStringLiteral("requests"), {}, false).json().value("requests").toArray();
        for (const QJsonValue& entry : all) {
            const QJsonObject request = entry.toObject();
            // Counts requests, not files: each chunk and each retry adds one. A count of 1
            // therefore means a file that fits in one chunk and went at the first try, or one
            // refused at its first chunk.
            count += request.value("path") == "/api/2/qss/upload_chunk" && request.value("filepath") == remotePath;
        }
        return count;
    }

    // The resume record of an upload of these cases' engine, which syncs.
    static QVUploadJournal journalOf(const QString& remotePath)
    {
        // A new object on each call, yet all of them for one path share the stored record: what a
        // test records through one is found by the operation and by the next call.
        return QVUploadJournal(remotePath, QVUploadJournal::Service::Sync);
    }

    // Reads the server's data folder directly instead of asking over HTTPS. A count of 1 says that
    // the content was committed once, which equal content alone couldn't show.
    int versionsOf(const QString& remotePath) const
    {
        return devserver::testing::ServerItemState::read(devServer->dataFolder(), remotePath).versions;
    }

    // Uploads one file to the same name below remoteRoot and hands back the finished operation, so
    // that the test can ask for its outcome.
    Op::Ptr upload(const QString& name)
    {
        auto op = operation(Op::kTypeSync, Op::kDirectionUpload, local(name), remoteRoot + name);
        run(op);
        return op;
    }
};

// The server has committed the file but the client doesn't learn of it and has to try again. The
// second try must be recognised as the same upload, or the file would get a second version.
TEST_F(DevServerUploadTest, ALostReplyToTheLastChunkMakesNoSecondVersion)
{
    makeDelegate(false);
    struct Case {
        const char* name;
        QByteArray content;
    };
    // One chunk, and the last of three (the reply to the third is lost).
    for (const Case& test : {Case{"/single.bin", "abc"}, Case{"/three.bin", "0123456789"}}) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(devServer->resetHooks());
        writeFile(local(test.name), test.content);
        // With chunks of 4 bytes "abc" is a single chunk, so the drop can be set before the upload
        // starts. "0123456789" goes as 4, 4 and 2 bytes, and a drop set beforehand would hit the
        // first of them.
        if (test.content.size() <= qint64(delegate->chunkSize)) {
            ASSERT_TRUE(devServer->setDrop("api/2/qss/upload_chunk", 0, 1, true));
        } else {
            // The second progress report comes after the second chunk: the next is the last.
            delegate->onProgress = [reports = 0](Op*) mutable {
                if (++reports == 2)
                    static_cast<void>(devServer->setDrop("api/2/qss/upload_chunk", 0, 1, true));
            };
        }
        const auto op = upload(test.name);
        // Taken away before the next step, so that no later upload sets a drop again.
        delegate->onProgress = nullptr;
        EXPECT_TRUE(op->successful());
        EXPECT_EQ(remoteContent(remoteRoot + test.name), test.content);
        EXPECT_EQ(versionsOf(remoteRoot + test.name), 1);
    }
}

// The journal claims 4 bytes sent in both cases, but the server holds them in just one. The upload
// may go on from the recorded offset only if the server agrees, and has to begin at 0 otherwise.
TEST_F(DevServerUploadTest, AnUploadGoesOnFromWhereAnEarlierRunStopped)
{
    makeDelegate(false);
    const QByteArray content = "0123456789";
    struct Case {
        QString name;
        bool serverHoldsThePart;
        QByteArray expected;
    };
    // The part an earlier run sent holds other bytes than the file now, so
    // the result shows where the upload went on from.
    const Case cases[] = {{"/server-holds-the-first-chunk.bin", true, "XXXX456789"},
                          {"/server-lost-it-from-the-start.bin", false, content}};
    for (const Case& test : cases) {
        const QString& name = test.name;
        SCOPED_TRACE(qPrintable(name));
        writeFile(local(name), content);
        // Opened just to get the stamp of the file as it is now. The journal's entry is tied to
        // that stamp, so the record fits the file the upload will find.
        QVUploadSource source(local(name), 4);
        ASSERT_TRUE(source.open());
        if (test.serverHoldsThePart) {
            ASSERT_EQ(server->uploadChunk("XXXX", {{QSSOffset, 0}, {QSSEOF, false}, {QSSFilePath, remoteRoot + name}},
                                          nullptr),
                      4);
        }
        journalOf(remoteRoot + name).record(local(name), source.stamp(), {4, {}});

        const auto op = upload(name);

        EXPECT_TRUE(op->successful());
        EXPECT_EQ(remoteContent(remoteRoot + name), test.expected);
        // A finished upload must drop its entry, or a later one would try to resume something
        // complete.
        EXPECT_FALSE(journalOf(remoteRoot + name).entryFor(local(name), source.stamp()));
    }
}

// A process killed while its last chunk was on the wire: the server may
// commit that chunk before or after the next process starts, and the next
// process's view of the server (taken at its start) may not show it. Either
// way the file ends up on the server once.
TEST_F(DevServerUploadTest, ALastChunkOfAKilledRunMakesNoSecondVersionWhenTheFileGoesAgain)
{
    makeDelegate(false);
    const QString earlierId = QStringLiteral("upload-of-the-killed-run");
    struct Case {
        const char* name;
        QByteArray content;
        bool landsBeforeTheRestart;
    };
    const Case cases[] = {{"/one-chunk-landed.bin", "abc", true},
                          {"/one-chunk-lands-later.bin", "abc", false},
                          {"/last-of-three-landed.bin", "0123456789", true},
                          {"/last-of-three-lands-later.bin", "0123456789", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString remotePath = remoteRoot + test.name;
        writeFile(local(test.name), test.content);
        QVUploadSource source(local(test.name), qint64(delegate->chunkSize));
        ASSERT_TRUE(source.open());
        // What the killed run did: every chunk but the last acknowledged and recorded.
        const qint64 lastOffset = (source.size() - 1) / qint64(delegate->chunkSize) * qint64(delegate->chunkSize);
        // Every chunk of the killed run bears its upload identifier, the same one that goes into
        // the journal, so the next run can continue under it and the server can tell that both
        // belong to one upload.
        const auto chunkInfo = [&](qint64 offset, bool eof) {
            return QVariantMap {{QSSOffset, offset}, {QSSEOF, eof}, {QSSFilePath, remotePath},
                                {QSSUploadIdentifier, earlierId}};
        };
        // The last offset is the largest multiple of the chunk size below the file size: 10 bytes
        // give 9 / 4 * 4 = 8, so two chunks go here. For 3 bytes it is 0 and the loop sends
        // nothing.
        for (qint64 offset = 0; offset < lastOffset; offset += qint64(delegate->chunkSize)) {
            ASSERT_GT(server->uploadChunk(test.content.mid(offset, qint64(delegate->chunkSize)),
                                          chunkInfo(offset, false), nullptr), 0);
        }
        // Records the offset before the last chunk, because the killed run had no reply to that
        // one.
        journalOf(remotePath).record(local(test.name), source.stamp(), {lastOffset, earlierId});
        const auto sendKilledRunsLastChunk = [&] {
            ASSERT_GT(server->uploadChunk(test.content.mid(lastOffset), chunkInfo(lastOffset, true), nullptr), 0);
        };
        if (test.landsBeforeTheRestart)
            sendKilledRunsLastChunk();

        const auto op = upload(test.name);
        // The late chunk arrives after the new run has finished the file. It must be taken as part
        // of the same upload, still answered with success, and not make a second version.
        if (!test.landsBeforeTheRestart)
            sendKilledRunsLastChunk();

        EXPECT_TRUE(op->successful());
        EXPECT_EQ(remoteContent(remotePath), test.content);
        EXPECT_EQ(versionsOf(remotePath), 1);
    }
}

// A reply that refuses the file itself ends its upload at once, and the file
// is not offered again until it changes; a fault of the server or a request
// to slow down is tried again, then and on every later upload.
TEST_F(DevServerUploadTest, AFileRefusedForGoodIsSetAsideUntilItChanges)
{
    makeDelegate(true);
    struct Case {
        int status;
        bool forGood;
    };
    // 400 and 413 stand for refusals of the file itself, 500 and 429 for trouble that may pass.
    for (const Case& test : {Case{400, true}, Case{413, true}, Case{500, false}, Case{429, false}}) {
        SCOPED_TRACE(test.status);
        ASSERT_TRUE(devServer->resetHooks());
        const QString name = QStringLiteral("/refused-%1.txt").arg(test.status);
        const QString remotePath = remoteRoot + name;
        const QJsonObject refusal {{"success", false}, {"body", QJsonObject {{"error", "not a name we take"}}}};
        // Bound to this one remote path and in force for both of the next uploads, until the hooks
        // are reset.
        ASSERT_TRUE(devServer->setFault("api/2/qss/upload_chunk", test.status, refusal, -1, remotePath));
        writeFile(local(name), "refused");

        const auto first = upload(name);
        EXPECT_FALSE(first->successful());
        EXPECT_EQ(first->isSetAside(), test.forGood);
        // Kept as the base for the second upload, since the log goes on counting until the next
        // reset.
        const int sent = uploadsOf(remotePath);
        if (test.forGood) {
            EXPECT_EQ(sent, 1) << "not tried again";
        } else {
            EXPECT_GT(sent, 1) << "tried again";
        }
        if (test.forGood) {
            // The server's own words have to reach the operation's error, so that the user can be
            // told why the file was refused.
            EXPECT_TRUE(first->lastError().message.contains("not a name we take")) << qPrintable(first->lastError().message);
        }

        const auto again = upload(name);
        EXPECT_FALSE(again->successful());
        EXPECT_EQ(again->isSetAside(), test.forGood);
        if (test.forGood)
            EXPECT_EQ(uploadsOf(remotePath), sent) << "not offered again unchanged";
        else
            EXPECT_GT(uploadsOf(remotePath), sent) << "offered again";

        writeFile(local(name), "v2", kLaterDate);
        // Takes away the fault and empties the request log, so the count of 1 below is the changed
        // file's alone: "v2" fits in one chunk.
        ASSERT_TRUE(devServer->resetHooks());
        EXPECT_TRUE(upload(name)->successful());
        EXPECT_EQ(uploadsOf(remotePath), 1) << "a changed file goes again";
        EXPECT_EQ(remoteContent(remotePath), "v2");
    }
}

TEST_F(DevServerUploadTest, AFileThatChangesWhileSentGoesAgainFromACopy)
{
    makeDelegate(false);
    const QString name = QStringLiteral("/changing.bin");
    writeFile(local(name), "0123456789");
    // Changes the file after the first chunk has gone. The look at the content makes this happen
    // once; without it the reports of the second attempt would rewrite the file again. The new
    // content has the same length, so size alone doesn't give the change away.
    delegate->onProgress = [this, name](Op*) {
        if (readFile(local(name)) == "0123456789")
            writeFile(local(name), "abcdefghij", kLaterDate);
    };
    const auto op = upload(name);
    delegate->onProgress = nullptr;
    EXPECT_TRUE(op->successful());
    EXPECT_EQ(remoteContent(remoteRoot + name), "abcdefghij");
    // A mixture of old and new bytes must not have been committed on the way, and the temporary
    // copy must be gone as well.
    EXPECT_EQ(versionsOf(remoteRoot + name), 1);
    EXPECT_TRUE(QDir(platform::paths::privateTemporary()).entryList({"temp_upload.*"}, QDir::Files).isEmpty());
}

// Three situations decide whether the server is asked for a digest: a file unknown to the
// snapshot, one of equal size in it, and one with a journal record. The request counts tell them
// apart, as the content ends up right in all three.
TEST_F(DevServerUploadTest, ANewFileNeedsNoDigestQuery)
{
    makeDelegate(false);
    writeFile(local("/new.txt"), "new");
    ASSERT_TRUE(devServer->resetHooks());
    EXPECT_TRUE(upload("/new.txt")->successful());
    EXPECT_EQ(callsTo("/api/1/qss/sha1"), 0);
    EXPECT_EQ(callsTo("/api/2/qss/upload_chunk"), 1);

    // A remote file of this size is compared first: same content, nothing sent.
    delegate->remoteSnapshot.addItemAtPath(remoteRoot + "/new.txt", {{NSFileType, NSFileTypeRegular},
                                                                     {NSFileSize, 3},
                                                                     {NSFileModificationDate, kLaterDate}});
    // The remote time is set to match the snapshot and differs from the local file's, so equal
    // sizes with unequal times leave the digest to decide.
    ASSERT_TRUE(server->setAttributesOfItemAtPath({{QSSMtime, kLaterDate}}, remoteRoot + "/new.txt"));
    ASSERT_TRUE(devServer->resetHooks());
    EXPECT_TRUE(upload("/new.txt")->successful());
    EXPECT_EQ(callsTo("/api/1/qss/sha1"), 1);
    EXPECT_EQ(callsTo("/api/2/qss/upload_chunk"), 0);

    // Unknown to the snapshot, but an earlier run began its upload and never
    // saw the end: the server may hold it all the same, so it is asked.
    const QString earlier = QStringLiteral("/begun by an earlier run.txt");
    writeFile(local(earlier), "sent");
    ASSERT_EQ(server->uploadChunk("sent", {{QSSOffset, 0}, {QSSEOF, true}, {QSSFilePath, remoteRoot + earlier}}, nullptr), 4);
    QVUploadSource source(local(earlier), 4);
    ASSERT_TRUE(source.open());
    // Offset 0 says that no chunk was acknowledged. The mere existence of the record is what makes
    // the upload ask first.
    journalOf(remoteRoot + earlier).record(local(earlier), source.stamp(), {0, "x"});
    ASSERT_TRUE(devServer->resetHooks());
    EXPECT_TRUE(upload(earlier)->successful());
    EXPECT_EQ(callsTo("/api/1/qss/sha1"), 1);
    EXPECT_EQ(callsTo("/api/2/qss/upload_chunk"), 0);
    EXPECT_EQ(versionsOf(remoteRoot + earlier), 1);
    EXPECT_FALSE(journalOf(remoteRoot + earlier).hasRecord());
}

// Another computer replaced the remote file after the last transfer, and the
// remote snapshot has not heard of it yet: the upload asks the server and
// meets a conflict instead of overwriting that version.
TEST_F(DevServerUploadTest, AnUploadOverARemoteChangeTheSnapshotMissedIsAConflict)
{
    makeDelegate(false);
    writeFile(local("/shared.txt"), "the common start");
    ASSERT_TRUE(upload("/shared.txt")->successful());
    delegate->storedMtimes.insert(local("/shared.txt"), double(kFirstDate.toSecsSinceEpoch()));
    // Still shows the 16 bytes and the time of the last transfer, which is why the comparison with
    // the stored time finds nothing wrong on the remote side.
    delegate->remoteSnapshot.addItemAtPath(remoteRoot + "/shared.txt", {{NSFileType, NSFileTypeRegular},
                                                                        {NSFileSize, 16},
                                                                        {NSFileModificationDate, kFirstDate}});
    ASSERT_EQ(server->uploadChunk("from the other computer", {{QSSOffset, 0}, {QSSEOF, true},
                                                              {QSSFilePath, remoteRoot + "/shared.txt"},
                                                              {QSSMtime, kFirstDate.addSecs(60)}},
                                  nullptr),
              23);
    writeFile(local("/shared.txt"), "edited here", kLaterDate);
    // The answer the delegate gives when asked about the conflict. Cancelling leaves both sides as
    // they are, and the checks below rely on that.
    delegate->conflictAnswer = Op::kConflictModeCancel;

    auto op = operation(Op::kTypeSync, Op::kDirectionUpload, local("/shared.txt"), remoteRoot + "/shared.txt");
    op->setPreferredConfilctReolutionMode(Op::kConflictModeAsk);
    run(op);

    EXPECT_FALSE(op->successful());
    EXPECT_EQ(remoteContent(remoteRoot + "/shared.txt"), "from the other computer");
    EXPECT_EQ(readFile(local("/shared.txt")), "edited here");
}

// The remote file is as the last transfer left it and only the local copy
// changed since: a download brings nothing and leaves the local change alone.
TEST_F(DevServerUploadTest, ADownloadOfAnUnchangedRemoteFileKeepsTheLocalChange)
{
    makeDelegate(false);
    writeFile(local("/kept.txt"), "the common start");
    ASSERT_TRUE(upload("/kept.txt")->successful());
    delegate->storedMtimes.insert(local("/kept.txt"), double(kFirstDate.toSecsSinceEpoch()));
    delegate->remoteSnapshot.addItemAtPath(remoteRoot + "/kept.txt", {{NSFileType, NSFileTypeRegular},
                                                                      {NSFileSize, 16},
                                                                      {NSFileModificationDate, kFirstDate}});
    // Only the local time moves away from the stored one; the snapshot still agrees with it, so
    // there is nothing to fetch. Writing the remote content here would lose the edit.
    writeFile(local("/kept.txt"), "edited here", kLaterDate);

    auto op = operation(Op::kTypeSync, Op::kDirectionDownload, remoteRoot + "/kept.txt", local("/kept.txt"));
    op->setPreferredConfilctReolutionMode(Op::kConflictModeAsk);
    run(op);

    EXPECT_EQ(readFile(local("/kept.txt")), "edited here");
    EXPECT_EQ(remoteContent(remoteRoot + "/kept.txt"), "the common start");
}

// The local file was edited keeping the time of the last transfer (cp -p,
// or while the service was not running) and the other computer changed the
// server's: the stored digest tells the edit, and the download meets a
// conflict instead of writing over it.
TEST_F(DevServerUploadTest, ADownloadOverAnEditThatKeptTheTimeIsAConflict)
{
    makeDelegate(false);
    const QByteArray common = "the common start";
    writeFile(local("/kept.txt"), common, kFirstDate);
    ASSERT_TRUE(upload("/kept.txt")->successful());
    delegate->storedMtimes.insert(local("/kept.txt"), double(kFirstDate.toSecsSinceEpoch()));
    // The SHA-1 of the content last transferred, in hex. As the edit below keeps the stored time,
    // this is what reveals it.
    delegate->storedDigests.insert(local("/kept.txt"),
                                   QString::fromLatin1(QCryptographicHash::hash(common, QCryptographicHash::Sha1).toHex()));
    ASSERT_EQ(server->uploadChunk("from the other computer", {{QSSOffset, 0}, {QSSEOF, true},
                                                              {QSSFilePath, remoteRoot + "/kept.txt"},
                                                              {QSSMtime, kFirstDate.addSecs(60)}},
                                  nullptr),
              23);
    // Unlike in the upload conflict above, the snapshot knows of the remote change: 23 bytes and a
    // time 60 seconds later.
    delegate->remoteSnapshot.addItemAtPath(remoteRoot + "/kept.txt", {{NSFileType, NSFileTypeRegular},
                                                                      {NSFileSize, 23},
                                                                      {NSFileModificationDate, kFirstDate.addSecs(60)}});
    writeFile(local("/kept.txt"), "edited here, same size", kFirstDate);
    delegate->conflictAnswer = Op::kConflictModeCancel;

    auto op = operation(Op::kTypeSync, Op::kDirectionDownload, remoteRoot + "/kept.txt", local("/kept.txt"));
    op->setPreferredConfilctReolutionMode(Op::kConflictModeAsk);
    run(op);

    EXPECT_EQ(readFile(local("/kept.txt")), "edited here, same size");
    EXPECT_EQ(delegate->eventsNamed("conflict").size(), 1);
}

// The local file was edited keeping its size and the time of the last
// transfer, and its upload went astray (it missed the file's move): a
// download that finds the server's copy as last transferred brings nothing,
// and sends the edit up instead, which no later event of the file would.
TEST_F(DevServerUploadTest, ADownloadOverAnEditThatKeptTheTimeSendsTheEdit)
{
    makeDelegate(false);
    const QByteArray common = "the common start";
    const QByteArray edit = "edited, the same";
    // Makes sure that the edit can't be seen by size: both texts have 16 bytes, and the time is
    // kept too, so only the digest is left to tell.
    ASSERT_EQ(edit.size(), common.size());
    writeFile(local("/kept.txt"), common, kFirstDate);
    ASSERT_TRUE(upload("/kept.txt")->successful());
    delegate->storedMtimes.insert(local("/kept.txt"), double(kFirstDate.toSecsSinceEpoch()));
    delegate->storedDigests.insert(local("/kept.txt"),
                                   QString::fromLatin1(QCryptographicHash::hash(common, QCryptographicHash::Sha1).toHex()));
    delegate->remoteSnapshot.addItemAtPath(remoteRoot + "/kept.txt", {{NSFileType, NSFileTypeRegular},
                                                                      {NSFileSize, common.size()},
                                                                      {NSFileModificationDate, kFirstDate}});
    writeFile(local("/kept.txt"), edit, kFirstDate);

    auto op = operation(Op::kTypeSync, Op::kDirectionDownload, remoteRoot + "/kept.txt", local("/kept.txt"));
    op->setPreferredConfilctReolutionMode(Op::kConflictModeAsk);
    run(op);
    EXPECT_EQ(readFile(local("/kept.txt")), edit);
    EXPECT_TRUE(delegate->eventsNamed("conflict").isEmpty());
    // The download doesn't send the edit itself but leaves one upload with the delegate to be
    // scheduled. The test takes it from the list and runs it, to show that it really carries the
    // edit up.
    ASSERT_EQ(delegate->rescheduled.size(), 1u);
    const Op::Ptr sent = delegate->rescheduled.front();
    delegate->rescheduled.clear();
    EXPECT_EQ(sent->direction(), Op::kDirectionUpload);
    EXPECT_EQ(sent->path(), local("/kept.txt"));
    run(sent);
    EXPECT_TRUE(sent->successful());
    EXPECT_EQ(remoteContent(remoteRoot + "/kept.txt"), edit);
}

TEST_F(DevServerUploadTest, OrphanedCopiesOfEndedProcessesAreRemoved)
{
    // A process that has ended: its number names nobody now.
    const pid_t ended = ::fork();
    // _exit ends the child at once, without the exit handlers and the rest of the test run it has
    // inherited from the parent.
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    // Until it is waited for, an ended child remains as a zombie and its number still counts as a
    // process.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // This local name hides the fixture's folder: the copies lie in the private temporary folder,
    // not in the test's own.
    const QString folder = platform::paths::privateTemporary();
    const QString orphan = QStringLiteral("temp_upload.%1.abc").arg(ended);
    // Bears the number of this running process, so it stands for a copy still in use and has to
    // stay. The third name lacks the prefix and mustn't be touched either.
    const QString own = QStringLiteral("temp_upload.%1.def").arg(QCoreApplication::applicationPid());
    const QString other = QStringLiteral("temp_other");
    for (const QString& name : {orphan, own, other})
        writeFile(folder + '/' + name, "x");

    QVUploadJob::removeOrphanedUploadCopies();

    EXPECT_FALSE(QFile::exists(folder + '/' + orphan));
    EXPECT_TRUE(QFile::exists(folder + '/' + own));
    EXPECT_TRUE(QFile::exists(folder + '/' + other));
}

// The server holds 20 bytes but the snapshot promises 5. The download has to fail rather than put
// a cut or unexpected content in place of the local file.
TEST_F(DevServerUploadTest, ADownloadLargerThanTheKnownSizeLeavesTheFileAlone)
{
    makeDelegate(false);
    ASSERT_EQ(server->uploadChunk("twenty bytes of data", {{QSSOffset, 0}, {QSSEOF, true},
                                                           {QSSFilePath, remoteRoot + "/grown.txt"}},
                                  nullptr),
              20);
    const QString destination = local("/grown.txt");
    writeFile(destination, "old content");
    delegate->remoteSnapshot.addItemAtPath(remoteRoot + "/grown.txt", {{NSFileType, NSFileTypeRegular},
                                                                       {NSFileSize, 5},
                                                                       {NSFileModificationDate, kLaterDate}});
    auto op = operation(Op::kTypeSync, Op::kDirectionDownload, remoteRoot + "/grown.txt", destination);
    run(op);
    EXPECT_FALSE(op->successful());
    EXPECT_EQ(readFile(destination), "old content");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no download file left";
}

} // namespace
