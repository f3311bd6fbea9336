// The sync operation against an in-memory server and a small stand-in for
// the sync client: life cycle, conflicts, completion through parents, the
// history record, uploads, downloads, deletes, renames and folders.
#include "FakeSyncDelegate.h"
#include "RecordingServer.h"

#include "core/history/BackupSet.h"
#include "core/testsupport/QVManualClock.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVDeleteJob.h"
#include "core/sync/QVSyncItemJob.h"
#include "core/util/FileUtilities.h"
#include "platform/dispatch/BlockOperation.h"
#include "platform/testsupport/TemporaryHome.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Op = QVSyncOperation;

// The history store of this process lives in one temporary home.
class SyncHome : public ::testing::Environment {
public:
    void SetUp() override { m_home = std::make_unique<platform::testing::TemporaryHome>(); }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<platform::testing::TemporaryHome> m_home;
};
[[maybe_unused]] ::testing::Environment* const kSyncHome = ::testing::AddGlobalTestEnvironment(new SyncHome);

constexpr qint32 kOverwrite = 1;
const QDateTime kOldDate = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);

QVariantMap fileInfo(qint64 size, const QDateTime& date = kOldDate)
{
    return {{NSFileType, NSFileTypeRegular}, {NSFileSize, size}, {NSFileModificationDate, date}};
}

QVariantMap folderInfo()
{
    return {{NSFileType, NSFileTypeDirectory}, {NSFileSize, qint64(0)}, {NSFileModificationDate, kOldDate}};
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Which file is at the path: a replacement is another inode.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class SyncOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        server = std::make_shared<RecordingServer>();
    }

    void makeDelegate(bool backupMode)
    {
        delegate = std::make_unique<FakeSyncDelegate>(backupMode);
        delegate->root = folder.path();
    }

    Op::Ptr operation(qint32 type, qint32 direction, const QString& path, const QString& additionalPath = {})
    {
        auto created = Op::create(type, direction);
        created->setPath(path);
        created->setAdditionalPath(additionalPath);
        created->setDelegate(delegate.get());
        created->setServer(server);
        return created;
    }

    // Schedules the operation on the delegate's queue and waits for its end.
    void run(const Op::Ptr& op)
    {
        delegate->schedule(op, server);
        ASSERT_TRUE(op->waitUntilFinished(20s));
        ASSERT_TRUE(delegate->waitUntilIdle());
        ASSERT_TRUE(FakeSyncDelegate::waitUntilReleased(op));
    }

    QVariantMap remote(const QString& path)
    {
        QVariantMap attributes;
        delegate->performBlockWithRemoteSnapshot(
            [&](DirSnapshot* snapshot) { attributes = snapshot->attributesOfItemAtPath(path); });
        return attributes;
    }

    QString local(const QString& relative) const { return folder.path() + relative; }

    // A backup of a folder of `files` new one-byte files, paced by `clock`.
    Op::Ptr uploadOfNewFiles(int files, const std::shared_ptr<QVManualClock>& clock)
    {
        makeDelegate(true);
        for (int i = 0; i < files; ++i)
            writeFile(local(QStringLiteral("/f%1").arg(i)), "x");
        auto op = operation(Op::kTypeSync, Op::kDirectionUpload, folder.path(), folder.path());
        op->setClock(clock);
        return op;
    }

    // The uploads on the forward queue once it holds `count` (or after a bound).
    std::size_t waitForQueuedUploads(std::size_t count)
    {
        const QDeadlineTimer deadline(20s);
        while (delegate->forward.operations().size() < count && !deadline.hasExpired())
            std::this_thread::sleep_for(5ms);
        return delegate->forward.operations().size();
    }

    QTemporaryDir folder;
    std::shared_ptr<RecordingServer> server;
    std::unique_ptr<FakeSyncDelegate> delegate;
};

// ---- Model ---------------------------------------------------------------------------------

TEST_F(SyncOperationTest, ArchiveKeepsTypeDirectionAndPathsOnly)
{
    makeDelegate(false);
    auto original = operation(Op::kTypeRename, Op::kDirectionUpload, "/a", "/b");
    original->setOptions({{kQVOperationOptionTrash, true}});
    original->setPreferredConfilctReolutionMode(Op::kConflictModeKeepBoth);
    QVariantMap archive;
    original->encodeWithCoder(archive);
    EXPECT_EQ(archive.keys(), (QStringList{kQVOperationAdditionalPath, kQVOperationDirection, kQVOperationPath,
                                            kQVOperationType}));
    const auto decoded = Op::initWithCoder(archive);
    EXPECT_EQ(decoded->type(), Op::kTypeRename);
    EXPECT_EQ(decoded->direction(), Op::kDirectionUpload);
    EXPECT_EQ(decoded->path(), "/a");
    EXPECT_EQ(decoded->additionalPath(), "/b");
    EXPECT_TRUE(decoded->options().isEmpty());
    EXPECT_TRUE(decoded->userInfo().isEmpty());
    EXPECT_EQ(decoded->preferredConfilctReolutionMode(), 0);
    EXPECT_FALSE(decoded->takingSnapshot());
}

TEST_F(SyncOperationTest, CopyCarriesSettingsButNoPathsOrFamily)
{
    makeDelegate(false);
    auto original = operation(Op::kTypeDelete, Op::kDirectionDownload, "/a", "/b");
    original->setOptions({{"x", 1}});
    original->setPreferredConfilctReolutionMode(Op::kConflictModeKeepBoth);
    Op::create()->setParentOperation(original);
    const auto duplicate = original->copy();
    EXPECT_EQ(duplicate->type(), Op::kTypeDelete);
    EXPECT_EQ(duplicate->direction(), Op::kDirectionDownload);
    EXPECT_EQ(duplicate->delegate().get(), delegate.get());
    EXPECT_EQ(duplicate->server(), server);
    EXPECT_EQ(duplicate->options(), original->options());
    EXPECT_EQ(duplicate->preferredConfilctReolutionMode(), Op::kConflictModeKeepBoth);
    EXPECT_TRUE(duplicate->path().isEmpty());
    EXPECT_TRUE(duplicate->childOperations().empty());
    original->setChildOperations({});
}

TEST_F(SyncOperationTest, PathRelations)
{
    struct Case {
        QString path, additional, argument;
        bool on, in;
    };
    const Case cases[] = {
        {"/a/b/c", "", "/a/b", false, true},
        {"/a/b/c", "", "/a", false, false},
        {"/a/b/c", "", "/a/b/c/", true, false},
        {"/", "", "/", true, false},
        {"/x/y", "/a/b/c", "/a/b", false, true},
        {"/x/y", "/a/b/c", "/a/b/c", true, false},
        {"/a/bc", "", "/a/b", false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(qPrintable(test.path + " " + test.additional + " " + test.argument));
        auto op = Op::create(Op::kTypeSync, Op::kDirectionUpload);
        op->setPath(test.path);
        op->setAdditionalPath(test.additional);
        EXPECT_EQ(op->isOnPath(test.argument), test.on);
        EXPECT_EQ(op->isInPath(test.argument), test.in);
    }
}

TEST_F(SyncOperationTest, StartAnnouncesThenQueuesTheWork)
{
    makeDelegate(false);
    delegate->remoteSnapshot.addItemAtPath("/gone.txt", fileInfo(3));
    server->trashedPath = "/Trash/gone.txt";
    server->existence = fileInfo(3);
    auto op = operation(Op::kTypeDelete, Op::kDirectionUpload, "/gone.txt");
    run(op);
    EXPECT_TRUE(op->successful());
    EXPECT_EQ(server->callsNamed("delete"), QStringList{"/Trash/gone.txt"});
    const QStringList events = delegate->events;
    EXPECT_EQ(events.mid(0, 3), (QStringList{"aboutToStart /gone.txt", "didStart /gone.txt", "completed /gone.txt"}));
}

TEST_F(SyncOperationTest, CancelledOperationEndsUnsuccessfulWithoutWork)
{
    makeDelegate(false);
    delegate->remoteSnapshot.addItemAtPath("/kept.txt", fileInfo(3));
    auto op = operation(Op::kTypeDelete, Op::kDirectionUpload, "/kept.txt");
    op->cancel();
    run(op);
    EXPECT_FALSE(op->successful());
    EXPECT_TRUE(server->calls.isEmpty());
}

// ---- Completion through parents ------------------------------------------------------------

TEST_F(SyncOperationTest, ParentEndsAfterItsLastChildWithTheirJointSuccess)
{
    struct Case {
        bool parentOk, firstOk, secondOk;
    };
    const Case cases[] = {{true, true, true}, {true, false, true}, {false, true, true}, {true, true, false}};
    makeDelegate(false);
    for (const Case& test : cases) {
        auto parent = operation(Op::kTypeSync, Op::kDirectionUpload, "/p");
        auto first = operation(Op::kTypeSync, Op::kDirectionUpload, "/p/1");
        auto second = operation(Op::kTypeSync, Op::kDirectionUpload, "/p/2");
        first->setParentOperation(parent);
        second->setParentOperation(parent);
        parent->setSuccessful(test.parentOk);
        parent->finishedExecuting();
        EXPECT_FALSE(parent->isFinished()) << "children still run";
        first->setSuccessful(test.firstOk);
        first->finishedExecuting();
        EXPECT_FALSE(parent->isFinished());
        second->setSuccessful(test.secondOk);
        second->finishedExecuting();
        EXPECT_TRUE(parent->isFinished());
        EXPECT_EQ(parent->successful(), test.parentOk && test.firstOk && test.secondOk);
    }
}

TEST_F(SyncOperationTest, FinishingTwiceCountsOnce)
{
    makeDelegate(false);
    auto op = operation(Op::kTypeSync, Op::kDirectionUpload, "/once");
    op->setSuccessful(true);
    op->finishedExecuting();
    op->finishedExecuting();
    EXPECT_EQ(delegate->eventsNamed("completed"), QStringList{"/once"});
}

// ---- Conflicts -----------------------------------------------------------------------------

TEST_F(SyncOperationTest, ConflictModes)
{
    struct Case {
        const char* name;
        qint32 preferred;
        qint32 delegateAnswer;
        bool cancelled;
        QString destination;
    };
    makeDelegate(false);
    writeFile(local("/a.txt"), "x");
    writeFile(local("/a 1.txt"), "y");
    const Case cases[] = {
        {"keep both skips taken names", Op::kConflictModeKeepBoth, 0, false, local("/a 2.txt")},
        {"cancel", Op::kConflictModeCancel, 0, true, local("/a.txt")},
        {"overwrite", 1, 0, false, local("/a.txt")},
        {"ask the engine", Op::kConflictModeAsk, Op::kConflictModeKeepBoth, false, local("/a 2.txt")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        delegate->conflictAnswer = test.delegateAnswer;
        auto op = operation(Op::kTypeSync, Op::kDirectionDownload, "/a.txt", local("/a.txt"));
        op->setPreferredConfilctReolutionMode(test.preferred);
        op->resolveConflict();
        EXPECT_EQ(op->isCancelled(), test.cancelled);
        EXPECT_EQ(op->additionalPath(), test.destination);
        if (test.destination != local("/a.txt")) {
            EXPECT_EQ(op->userInfo().value(kQVOperationOriginalPath).toString(), local("/a.txt"));
        }
    }
    EXPECT_EQ(delegate->eventsNamed("conflict").size(), 1);
    EXPECT_EQ(delegate->eventsNamed("solved").size(), 4);
}

// ---- History record ------------------------------------------------------------------------

class HistoryRecordTest : public SyncOperationTest {
protected:
    // Runs one backup pass over `path` ending at the clock's time.
    void pass(const QString& path, quint64 diffSize, qint64 scanned)
    {
        delegate->replaceBackupInfo({{"diffSize", diffSize}}, "qbackupdStatusUploading");
        delegate->replaceBackupInfo({{path, QVariantMap{{"scanned", scanned}, {"scanned_size", 10}}}},
                                    "qbackupdStatusScanning");
        auto op = operation(Op::kTypeCreateDirectory, Op::kDirectionUpload, path);
        op->setBackup_session_identifier("session-" + QString::number(clock->now()));
        op->setClock(clock);
        run(op);
    }

    int sessionsOf(const QString& path)
    {
        int count = 0;
        for (const BackupSetRef& set : BackupSet::getAllBackups())
            count += set->backupset_path() == path ? 1 : 0;
        return count;
    }

    std::shared_ptr<QVManualClock> clock = std::make_shared<QVManualClock>(1'700'000'000.0);
};

TEST_F(HistoryRecordTest, QuietPassIsRecordedOnlyAfterTwelveHours)
{
    makeDelegate(true);
    const QString path = "/quiet";
    pass(path, 0, 5);
    EXPECT_EQ(sessionsOf(path), 1) << "the first pass of a path is always recorded";
    clock->advance(11 * 3600);
    pass(path, 0, 5);
    EXPECT_EQ(sessionsOf(path), 1);
    clock->advance(2 * 3600);
    pass(path, 0, 5);
    EXPECT_EQ(sessionsOf(path), 2);
}

TEST_F(HistoryRecordTest, PassThatSentSomethingIsRecordedUnlessItRepeatsTheLast)
{
    makeDelegate(true);
    const QString path = "/busy";
    pass(path, 100, 5);
    pass(path, 100, 5);
    EXPECT_EQ(sessionsOf(path), 1) << "an identical pass only moves the date";
    pass(path, 200, 5);
    EXPECT_EQ(sessionsOf(path), 2);
}

// A pass with failed items is kept as a failed session (passes that keep
// failing the same way move its date on); the next complete pass is stored
// even where it repeats the figures of the complete session before.
TEST_F(HistoryRecordTest, FailedPassIsRecordedAsFailed)
{
    makeDelegate(true);
    const QString path = "/failing";
    pass(path, 100, 5);
    for (int repeat = 0; repeat < 2; ++repeat) {
        clock->advance(60);
        delegate->failedOperations = 2;
        pass(path, 100, 5);
    }
    ASSERT_EQ(sessionsOf(path), 2);
    const BackupSetRef failed = BackupSet::getLastSessionwithPath(path);
    EXPECT_EQ(failed->backupset_failed_items(), 2);
    EXPECT_EQ(failed->backupset_completed_date().toSecsSinceEpoch(), qint64(clock->now()));
    EXPECT_EQ(delegate->currentStatuses.last(), "qbackupdStatusBackupIncomplete");
    // A failed session is no backup to show.
    EXPECT_TRUE(BackupSet::getLastBackupSetwithPath(path)->isComplete());
    EXPECT_TRUE(BackupSet::getLastBackupSet()->isComplete());

    clock->advance(60);
    pass(path, 100, 5);
    EXPECT_EQ(sessionsOf(path), 3);
    EXPECT_TRUE(BackupSet::getLastSessionwithPath(path)->isComplete());
    EXPECT_EQ(delegate->currentStatuses.last(), "qbackupdStatusBackupCompleted");
}

TEST_F(HistoryRecordTest, EndOfPassResetsTheStatus)
{
    makeDelegate(true);
    pass("/status", 0, 1);
    EXPECT_EQ(delegate->currentStatuses.last(), "qbackupdStatusBackupCompleted");
    const QVariantMap completed = delegate->statusInfo.value("qbackupdStatusBackupCompleted");
    EXPECT_EQ(completed.value("path").toString(), "/status");
    EXPECT_EQ(completed.value("at").toString(),
              QDateTime::fromSecsSinceEpoch(qint64(clock->now())).toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(delegate->statusInfo.value("qbackupdStatusUploading").isEmpty());
    EXPECT_TRUE(delegate->statusInfo.value("qbackupdStatusScanning").isEmpty());
}

// ---- Uploads -------------------------------------------------------------------------------

TEST_F(SyncOperationTest, ServerDigestSkipsTheUploadWhateverItBeginsWith)
{
    makeDelegate(false);
    const QString file = local("/same.txt");
    const struct {
        QByteArray content;
        bool skip;
    } cases[] = {{"first content", true}, {"second content", true}, {"third content", true}, {"sent", false}};
    for (const auto& test : cases) {
        writeFile(file, test.content);
        // The digest is asked only of a file the snapshot knows with this size.
        delegate->remoteSnapshot.addItemAtPath("/same.txt", fileInfo(test.content.size()));
        server->sha1 = test.skip ? sha1EncodeFileAtPath(file).toUpper() : QStringLiteral("0a");
        server->chunks.clear();
        auto op = operation(Op::kTypeSync, Op::kDirectionUpload, file, "/same.txt");
        op->setPreferredConfilctReolutionMode(kOverwrite);
        run(op);
        EXPECT_TRUE(op->successful());
        EXPECT_EQ(server->chunks.isEmpty(), test.skip) << test.content.constData();
    }
}

// A file of the server's size and second is unchanged only when the digests
// agree too: two computers that make one file in the same second, or a copy
// that keeps the old size and time, are still changes. A digest query that
// gets no answer (an outage, perhaps over by the next question) vouches for
// nothing: the upload goes on, to meet the outage and wait, and is never
// recorded as sent without a byte sent.
TEST_F(SyncOperationTest, OneSizeAndOneSecondIsUnchangedOnlyWithOneDigest)
{
    enum class Digest { Same, Other, Unanswered };
    const struct {
        const char* name;
        Digest digest;
        bool reachable;
        bool unchanged;
    } cases[] = {
        {"one digest", Digest::Same, true, true},
        {"other contents", Digest::Other, true, false},
        {"no digest, the server back for the next question", Digest::Unanswered, true, false},
        {"no answer from the server at all", Digest::Unanswered, false, false},
    };
    makeDelegate(false);
    const QString file = local("/same.txt");
    const QByteArray content = "made here";
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(file, content);
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite) && handle.setFileTime(kOldDate, QFileDevice::FileModificationTime));
        handle.close();
        server->existence = fileInfo(content.size());
        server->reachable = test.reachable;
        delegate->remoteSnapshot.addItemAtPath("/same.txt", fileInfo(content.size()));
        server->sha1 = test.digest == Digest::Same ? sha1EncodeFileAtPath(file)
                       : test.digest == Digest::Other ? QStringLiteral("0a") : QString();
        server->chunks.clear();
        auto op = operation(Op::kTypeSync, Op::kDirectionUpload, file, "/same.txt");
        op->setPreferredConfilctReolutionMode(kOverwrite);
        run(op);
        EXPECT_EQ(op->userInfo().value(kQVOperationNoOp).toBool(), test.unchanged);
        EXPECT_EQ(server->chunks.isEmpty(), test.unchanged);
    }
}

// A file as its last transfer left it goes nowhere when the server has
// another copy since (the other computer's edit): the upload of a folder sent
// again sends nothing over it, and the server's copy comes down instead (the
// change list may have told of it while the file had no place here). A file
// changed here since is a conflict. Without a stored digest an edit keeping
// the size and time cannot be told: the server's copy does not come down
// over it.
TEST_F(SyncOperationTest, AnUploadOfAFileAsLastTransferredFetchesTheServersNewerCopy)
{
    makeDelegate(false);
    const QString file = local("/kept.txt");
    const QDateTime edited = kOldDate.addSecs(60);
    struct Case {
        bool changedHere;
        bool digestStored;
    };
    for (const auto [changedHere, digestStored] : {Case{false, true}, Case{true, true}, Case{true, false}}) {
        writeFile(file, changedHere ? "changed here" : "as sent");
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite) && handle.setFileTime(kOldDate, QFileDevice::FileModificationTime));
        handle.close();
        delegate->storedMtimes.insert(file, double(kOldDate.toSecsSinceEpoch()));
        delegate->storedDigests.insert(file, digestStored ? QString::fromLatin1(QCryptographicHash::hash("as sent", QCryptographicHash::Sha1).toHex()) : QString());
        server->existence = fileInfo(7, edited);
        server->sha1 = QStringLiteral("0a");
        server->chunks.clear();
        delegate->rescheduled.clear();
        auto op = operation(Op::kTypeSync, Op::kDirectionUpload, file, "/kept.txt");
        op->setPreferredConfilctReolutionMode(Op::kConflictModeNewerWins);
        run(op);
        EXPECT_TRUE(op->successful()) << changedHere << digestStored;
        EXPECT_EQ(server->chunks.isEmpty(), !changedHere || !digestStored) << changedHere << digestStored;
        const bool fetched = delegate->rescheduled.size() == 1
            && delegate->rescheduled.front()->direction() == Op::kDirectionDownload
            && delegate->rescheduled.front()->path() == "/kept.txt"
            && delegate->rescheduled.front()->additionalPath() == file;
        EXPECT_EQ(fetched, !changedHere) << changedHere << digestStored;
    }
}

// A download that only replaces (the change list's news of a file that was
// here) brings nothing back once the user removed the file meanwhile.
TEST_F(SyncOperationTest, AReplaceOnlyDownloadOfAFileRemovedMeanwhileBringsNothingBack)
{
    makeDelegate(false);
    delegate->remoteSnapshot.addItemAtPath("/gone.txt", fileInfo(3));
    server->downloadPieces = {"new"};
    auto op = operation(Op::kTypeSync, Op::kDirectionDownload, "/gone.txt", local("/gone.txt"));
    op->setOptions({{kQVOperationOptionReplaceOnly, true}});
    run(op);
    EXPECT_TRUE(op->successful());
    EXPECT_FALSE(QFileInfo::exists(local("/gone.txt")));
}

// What a delete spared comes down: a listing of its folder taken while the
// file was in the trash left it out of the cached tree, and the server says
// it is there (the download of the list's news of it alike). Without that
// word the download ends as one of a file gone.
TEST_F(SyncOperationTest, ADownloadOfWhatADeleteSparedAsksTheServerWhenTheTreeLacksIt)
{
    makeDelegate(false);
    server->downloadPieces = {"spared"};
    server->existence = fileInfo(6);
    auto op = operation(Op::kTypeSync, Op::kDirectionDownload, "/spared.txt", local("/spared.txt"));
    run(op);
    EXPECT_TRUE(op->successful());
    EXPECT_EQ(readFile(local("/spared.txt")), "spared");
    EXPECT_FALSE(delegate->remoteSnapshot.attributesOfItemAtPath("/spared.txt").isEmpty());

    server->existence = {};
    auto gone = operation(Op::kTypeSync, Op::kDirectionDownload, "/gone.txt", local("/gone.txt"));
    run(gone);
    EXPECT_FALSE(gone->successful());
    EXPECT_EQ(gone->lastError().code, ENOENT);
}

TEST_F(SyncOperationTest, UploadRetriesAChunkThreeTimesThenGivesUp)
{
    makeDelegate(false);
    writeFile(local("/f.txt"), "0123456789");
    server->chunkAnswers = {-1, -1, -1};
    auto op = operation(Op::kTypeSync, Op::kDirectionUpload, local("/f.txt"), "/f.txt");
    run(op);
    EXPECT_FALSE(op->successful());
    EXPECT_EQ(server->chunks.size(), 3);
    EXPECT_TRUE(delegate->progress.isEmpty());
    EXPECT_TRUE(remote("/f.txt").isEmpty());
}

// Uploads ask for their destination ahead, while the uploads before them are
// sent, but no more are asked ahead than the check queue has places; an
// answer that waited too long for its upload's place is asked again, so a
// file the other computer made meanwhile is met as a conflict, not replaced.
TEST_F(SyncOperationTest, UploadsAskAheadNoFurtherThanThePlacesAndAskAgainWhenTheAnswerIsOld)
{
    makeDelegate(false);
    delegate->conflictAnswer = Op::kConflictModeCancel;
    const int files = 12;
    const auto places = std::size_t(delegate->checks.maxConcurrentOperations());
    delegate->forward.setSuspended(true);
    std::vector<Op::Ptr> uploads;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("/f%1.txt").arg(i);
        writeFile(local(name), "new here");
        uploads.push_back(operation(Op::kTypeSync, Op::kDirectionUpload, local(name), name));
        delegate->schedule(uploads.back(), server);
    }
    const QDeadlineTimer deadline(20s);
    while (std::size_t(server->callsNamed("exists").size()) < places && !deadline.hasExpired())
        std::this_thread::sleep_for(5ms);
    // Longer than an answer stays good: what was asked is old by now, and no
    // more was asked while the uploads could not go.
    std::this_thread::sleep_for(QVSyncItemJob::kDestinationAnswerLife + 100ms);
    EXPECT_EQ(std::size_t(server->callsNamed("exists").size()), places);

    server->existence = fileInfo(5, kOldDate.addSecs(60)); // the other computer's file, under every name
    delegate->forward.setSuspended(false);
    for (const Op::Ptr& upload : uploads) {
        ASSERT_TRUE(upload->waitUntilFinished(20s));
        EXPECT_FALSE(upload->successful()) << qPrintable(upload->path());
    }
    ASSERT_TRUE(delegate->waitUntilIdle());
    EXPECT_TRUE(server->chunks.isEmpty());
    EXPECT_EQ(server->callsNamed("exists").size(), files + qsizetype(places));
}

// The engine's pause is asked before every chunk, so a pause lets the chunk
// on its way arrive and holds back the next; a cancel while held sends no more.
TEST_F(SyncOperationTest, AnUploadAsksBeforeEveryChunkWhetherItMayGoOn)
{
    makeDelegate(false);
    writeFile(local("/f.txt"), "0123456789"); // three chunks of at most four bytes
    for (const bool cancelWhileHeld : {false, true}) {
        SCOPED_TRACE(cancelWhileHeld ? "cancelled while held" : "let go on");
        server->chunks.clear();
        server->uploaded.clear();
        QList<qsizetype> chunksBeforeAsking;
        // A destination of its own, since the server holds the first one after the first round.
        auto op = operation(Op::kTypeSync, Op::kDirectionUpload, local("/f.txt"), cancelWhileHeld ? "/g.txt" : "/f.txt");
        delegate->holdTransfers = [&](QVSyncOperation* asking) {
            chunksBeforeAsking << server->chunks.size();
            if (!cancelWhileHeld || server->chunks.size() < 1)
                return true;
            asking->cancel();
            return false;
        };
        run(op);
        const QList<qsizetype> expectedAsks = cancelWhileHeld ? QList<qsizetype>{0, 1} : QList<qsizetype>{0, 1, 2};
        EXPECT_EQ(chunksBeforeAsking, expectedAsks);
        EXPECT_EQ(op->successful(), !cancelWhileHeld);
        EXPECT_EQ(server->uploaded, cancelWhileHeld ? QByteArray("0123") : QByteArray("0123456789"));
    }
    delegate->holdTransfers = nullptr;
}

// While transfers are held back, a folder's pass makes none of them; they
// wait as bare paths and are all made and sent once they may go.
TEST_F(SyncOperationTest, APassMakesNoTransferWhileTransfersAreHeld)
{
    const int files = 5;
    const auto clock = std::make_shared<QVManualClock>();
    const Op::Ptr op = uploadOfNewFiles(files, clock);
    std::mutex gate;
    std::condition_variable changed;
    bool held = true;
    bool asked = false;
    delegate->holdTransfers = [&](QVSyncOperation* asking) {
        if (asking != op.get())
            return true;
        std::unique_lock lock(gate);
        asked = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !held; });
        return true;
    };
    delegate->schedule(op, server);
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return asked; }));
        // The pass waits before it makes its first transfer.
        EXPECT_TRUE(op->childOperations().empty());
        EXPECT_TRUE(delegate->forward.operations().empty());
        held = false;
        changed.notify_all();
    }
    ASSERT_TRUE(op->waitUntilFinished(20s));
    ASSERT_TRUE(delegate->waitUntilIdle());
    ASSERT_TRUE(FakeSyncDelegate::waitUntilReleased(op));
    delegate->holdTransfers = nullptr;
    EXPECT_TRUE(op->successful());
    EXPECT_EQ(server->uploaded.size(), files);
}

TEST_F(SyncOperationTest, BlockingRemoteFileIsClearedBeforeTheUpload)
{
    struct Case {
        bool backup;
        QString call;
    };
    for (const Case& test : {Case{false, "delete"}, Case{true, "deleteTyped"}}) {
        makeDelegate(test.backup);
        server->calls.clear();
        delegate->remoteSnapshot.addItemAtPath("/x", fileInfo(1));
        writeFile(local("/z.txt"), "z");
        auto op = operation(Op::kTypeSync, Op::kDirectionUpload, local("/z.txt"), "/x/y/z.txt");
        run(op);
        EXPECT_TRUE(op->successful());
        const QStringList removals = server->callsNamed(test.call);
        ASSERT_EQ(removals.size(), 2);
        EXPECT_EQ(removals[0].section(' ', 0, 0), "/x/y/z.txt");
        EXPECT_EQ(removals[1].section(' ', 0, 0), "/x");
        EXPECT_EQ(remote("/x/y/z.txt").value(NSFileSize).toLongLong(), 1);
    }
}

// ---- Downloads -----------------------------------------------------------------------------

// A new file comes into a file without a name, an existing one is replaced
// from a hidden one beside it: either way only a complete and good reply
// reaches the destination, and nothing else stays behind.
TEST_F(SyncOperationTest, DownloadPutsTheFileInPlaceOnlyWhenComplete)
{
    struct Case {
        const char* name;
        QList<QByteArray> pieces;
        platform::Error error;
        QByteArray expected;
        bool successful;
        // The server's SHA-1 of the file; empty when it gives none.
        QString digest = {};
        // The reply ends within the download call, before the digest was asked for.
        bool atOnce = false;
    };
    const QString digestOfNewContent = QCryptographicHash::hash("new content", QCryptographicHash::Sha1).toHex();
    const QString digestOfOther = QCryptographicHash::hash("other content", QCryptographicHash::Sha1).toHex();
    const Case cases[] = {
        {"complete", {"new ", "content"}, {}, "new content", true},
        {"complete, digest matches", {"new ", "content"}, {}, "new content", true, digestOfNewContent.toUpper()},
        // All the announced bytes, but not the file the server holds.
        {"digest mismatch", {"new ", "contenT"}, {}, "old", false, digestOfNewContent},
        {"reply at once, digest matches", {"new content"}, {}, "new content", true, digestOfNewContent, true},
        {"reply at once, digest mismatch", {"new contenT"}, {}, "old", false, digestOfNewContent, true},
        // The cached tree was wrong: the file is gone from it, and the download ends as one of a file gone.
        {"missing on the server", {}, platform::Error(kQSSServerDownloadErrorDomain, kQSSServerDownloadErrorNotFound),
         "old", false},
        {"another refusal", {"<html>410</html>"},
         platform::Error(kQSSServerDownloadErrorDomain, kQSSServerDownloadErrorUnexpectedStatus), "old", false},
        {"cut short", {"new"}, platform::Error(kQSSServerTransportErrorDomain, 2), "old", false},
        // A reply that ends as if complete with fewer bytes than announced.
        {"short body", {"new"}, {}, "old", false},
        // The request cut after some bytes and repeated: the repeat starts the file afresh.
        {"cut and repeated", {"new co", RecordingServer::kNewAttempt, "new ", "content"}, {}, "new content", true},
        {"longer than announced", {"new content", " and more"}, {}, "old", false},
        {"endless", {"new con", "tent and on", " and on"}, {}, "old", false},
        // What is checked is the file the last attempt brought, not the bytes an earlier one left.
        {"cut and repeated, digest matches", {"other co", RecordingServer::kNewAttempt, "new ", "content"}, {},
         "new content", true, digestOfNewContent},
        {"cut and repeated, digest mismatch", {"new co", RecordingServer::kNewAttempt, "new ", "content"}, {}, "old",
         false, digestOfOther},
    };
    makeDelegate(false);
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    for (const bool replacing : {true, false})
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + (replacing ? ", replacing a file" : ", a new file"));
        const QString destination = local("/dl.txt");
        QFile::remove(destination);
        if (replacing)
            writeFile(destination, "old");
        delegate->remoteSnapshot.addItemAtPath("/dl.txt", fileInfo(11));
        server->downloadPieces = test.pieces;
        server->downloadError = test.error;
        server->sha1 = test.digest;
        server->deliverAtOnce = test.atOnce;
        auto op = operation(Op::kTypeSync, Op::kDirectionDownload, "/dl.txt", destination);
        op->setPreferredConfilctReolutionMode(kOverwrite);
        run(op);
        EXPECT_EQ(op->successful(), test.successful);
        if (!test.successful && test.error.isNull()) {
            // Other bytes than announced: the file changed on the server meanwhile, which a later attempt fetches.
            EXPECT_EQ(op->lastError().code, kQVSyncOperationErrorServerCopyChanged);
        }
        const bool gone = test.error.code == kQSSServerDownloadErrorNotFound;
        EXPECT_EQ(delegate->remoteSnapshot.nodeAtFullpath("/dl.txt") == nullptr, gone);
        if (gone) {
            EXPECT_EQ(op->lastError().domain, kQVSyncOperationErrorDomain);
            EXPECT_EQ(op->lastError().code, ENOENT);
        }
        const bool placed = test.successful || replacing;
        EXPECT_EQ(QFileInfo::exists(destination), placed);
        if (placed) {
            EXPECT_EQ(readFile(destination), test.successful ? test.expected : QByteArray("old"));
        }
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), placed ? 1 : 0)
            << "no download file left";
        const qsizetype asked = server->callsNamed("sha1").size();
        EXPECT_TRUE(asked == 1 || (!test.successful && asked == 0)) << "the digest is asked once, not " << asked;
        const std::lock_guard guard(server->mutex);
        server->calls.clear();
        if (test.successful) {
            EXPECT_EQ(QFileInfo(destination).lastModified().toSecsSinceEpoch(), kOldDate.toSecsSinceEpoch());
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(destination).constData(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0666 & ~umaskNow) << "a new file has the user's default permissions";
        }
    }
}

// A file made at a new file's place while the new file came is the user's:
// the download does not replace it, and leaves nothing else behind. One with
// the very bytes the server sent (another download of the same file ended
// first) is the download's end.
TEST_F(SyncOperationTest, AFileMadeWhereANewFileIsComingIsKept)
{
    const int unnamed = ::open(QFile::encodeName(folder.path()).constData(), O_TMPFILE | O_RDWR, 0600);
    if (unnamed < 0)
        GTEST_SKIP() << "this file system makes no unnamed files; a hidden download file replaces what is there";
    ::close(unnamed);
    makeDelegate(false);
    const QString destination = local("/dl.txt");
    const struct {
        QByteArray made;
        bool sameAsServer;
    } cases[] = {{"new content", true}, {"mine", false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.made.toStdString());
        QFile::remove(destination);
        delegate->remoteSnapshot.addItemAtPath("/dl.txt", fileInfo(11));
        server->downloadPieces = {"new ", "content"};
        ino_t madeInode = 0;
        server->onDownload = [&](const QString&) {
            writeFile(destination, test.made);
            madeInode = inodeOf(destination);
        };
        auto op = operation(Op::kTypeSync, Op::kDirectionDownload, "/dl.txt", destination);
        run(op);
        EXPECT_EQ(op->successful(), test.sameAsServer);
        EXPECT_EQ(readFile(destination), test.made);
        EXPECT_EQ(inodeOf(destination), madeInode) << "the file made meanwhile was replaced";
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"dl.txt"});
        if (test.sameAsServer)
            continue;
        // The failed download goes again as a fresh copy, which finds the two files differing.
        server->onDownload = nullptr;
        auto again = op->copy();
        again->setPath(op->path());
        again->setAdditionalPath(op->additionalPath());
        run(again);
        QStringList contents;
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden))
            contents << readFile(local("/" + name));
        EXPECT_TRUE(contents.contains("mine")) << contents.join(", ").toStdString();
    }
}

// A reply's callbacks run on the connection that brings it. Were its end to
// wait for the digest query, and the query for a free connection, the two
// would wait for each other until a time-out. The end does not wait: each
// download here ends without a query given up for want of a connection.
TEST_F(SyncOperationTest, AReplysEndNeverWaitsForAnotherRequest)
{
    const QString digest = QCryptographicHash::hash("new content", QCryptographicHash::Sha1).toHex();
    makeDelegate(false);
    server->oneConnection = true;
    server->sha1 = digest;
    server->downloadPieces = {"new ", "content"};
    delegate->remoteSnapshot.addItemAtPath("/dl.txt", fileInfo(11));
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "reply at once" : "reply on its own thread");
        const QString destination = local("/dl.txt");
        writeFile(destination, "old");
        server->deliverAtOnce = atOnce;
        auto op = operation(Op::kTypeSync, Op::kDirectionDownload, "/dl.txt", destination);
        op->setPreferredConfilctReolutionMode(kOverwrite);
        run(op);
        EXPECT_TRUE(op->successful());
        EXPECT_EQ(readFile(destination), "new content");
        EXPECT_EQ(server->callsNamed("sha1").size(), 1);
        EXPECT_TRUE(server->callsNamed("starved").isEmpty());
        const std::lock_guard guard(server->mutex);
        server->calls.clear();
    }
}

// The server's digest query describes a file's current content: a sync
// download is checked against it, a stored version's download never asks it.
TEST_F(SyncOperationTest, OnlyACurrentFileIsCheckedAgainstTheServersDigest)
{
    struct Case {
        const char* name;
        int type;
        const char* download;
        qsizetype digestQueries;
    };
    const Case cases[] = {
        {"current file", Op::kTypeSync, "/dl.txt file", 1},
        {"stored version", Op::kTypeFileDownload, "/dl.txt version", 0},
    };
    makeDelegate(false);
    // The current file's digest, which an older version's bytes do not have.
    server->sha1 = QCryptographicHash::hash("current content", QCryptographicHash::Sha1).toHex();
    server->downloadPieces = {"old ", "version"};
    delegate->remoteSnapshot.addItemAtPath("/dl.txt", fileInfo(11));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString destination = local("/dl.txt");
        writeFile(destination, "old");
        auto op = operation(test.type, Op::kDirectionDownload, "/dl.txt", destination);
        op->setPreferredConfilctReolutionMode(kOverwrite);
        run(op);
        EXPECT_EQ(server->callsNamed("download").value(0), test.download);
        EXPECT_EQ(server->callsNamed("sha1").size(), test.digestQueries);
        EXPECT_EQ(op->successful(), test.digestQueries == 0) << "only the version is installed";
        EXPECT_EQ(readFile(destination), test.digestQueries == 0 ? "old version" : "old");
        const std::lock_guard guard(server->mutex);
        server->calls.clear();
    }
}

TEST_F(SyncOperationTest, DownloadRefusesToWriteOutsideItsRoot)
{
    makeDelegate(false);
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), local("/link")));
    const QString cases[] = {local("/link/evil.txt"), local("/a/../../evil.txt"), local("/./evil.txt")};
    delegate->remoteSnapshot.addItemAtPath("/evil.txt", fileInfo(4));
    server->downloadPieces = {"evil"};
    for (const QString& destination : cases) {
        SCOPED_TRACE(qPrintable(destination));
        auto op = operation(Op::kTypeSync, Op::kDirectionDownload, "/evil.txt", destination);
        run(op);
        EXPECT_FALSE(op->successful());
        EXPECT_EQ(op->lastError().code, kQVSyncOperationErrorUnsafePath);
    }
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

TEST_F(SyncOperationTest, CancelDuringDownloadAbortsAndKeepsTheFile)
{
    makeDelegate(false);
    const QString destination = local("/big.txt");
    writeFile(destination, "old");
    delegate->remoteSnapshot.addItemAtPath("/big.txt", fileInfo(100));
    server->downloadPieces = QList<QByteArray>(10, QByteArray(10, 'n'));
    auto op = operation(Op::kTypeSync, Op::kDirectionDownload, "/big.txt", destination);
    op->setPreferredConfilctReolutionMode(kOverwrite);
    // Cancelled as soon as the first piece is reported.
    delegate->onProgress = [](Op* reporting) { reporting->cancel(); };
    run(op);
    EXPECT_EQ(delegate->progress.size(), 1);
    EXPECT_FALSE(op->successful());
    EXPECT_EQ(readFile(destination), "old");
}

// ---- Deletes, renames, folders -------------------------------------------------------------

TEST_F(SyncOperationTest, DeleteVariantsEditTheRemoteSnapshot)
{
    struct Case {
        const char* name;
        bool backup;
        QVariantMap options;
        QString path;
        bool existsLocally;
        bool successful;
        QString call;
        QStringList present, absent;
    };
    const Case cases[] = {
        {"sync, not in the snapshot", false, {}, "/none.txt", false, true, "", {"/a.txt"}, {}},
        {"sync, folder contents", false, {}, "/docs/*", false, true, "delete /docs/*", {"/docs"}, {"/docs/d.txt"}},
        {"sync, plain", false, {}, "/a.txt", false, true, "trash /a.txt", {}, {"/a.txt", "/Trash/a.txt"}},
        {"backup, no type, still local", true, {}, "/a.txt", true, false, "", {"/a.txt"}, {}},
        {"backup, no type", true, {}, "/a.txt", false, false, "", {"/a.txt"}, {}},
        {"backup, all", true, {{"delete_type", "all"}}, "/a.txt", false, true, "deleteTyped /a.txt all ",
         {}, {"/a.txt"}},
        {"backup, mark", true, {{"delete_type", "mark_as_deleted"}}, "/a.txt", false, true, "mark /a.txt",
         {"/a.txt"}, {}},
        {"trash into a free name", false, {{"trash", true}}, "/a.txt", false, true, "trash /a.txt",
         {"/Trash/a.txt"}, {"/a.txt"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        makeDelegate(test.backup);
        server->calls.clear();
        server->trashedPath = "/Trash/a.txt";
        server->existence = fileInfo(3);
        delegate->remoteSnapshot.addItemAtPath("/a.txt", fileInfo(3));
        delegate->remoteSnapshot.addItemAtPath("/docs/d.txt", fileInfo(3));
        QString target = test.path;
        if (test.backup) {
            // In backup mode the remote path is the local path.
            target = local(test.path);
            delegate->remoteSnapshot.addItemAtPath(target, fileInfo(3));
            if (test.existsLocally)
                writeFile(target, "here");
        }
        auto op = operation(Op::kTypeDelete, Op::kDirectionUpload, target);
        op->setOptions(test.options);
        run(op);
        EXPECT_EQ(op->successful(), test.successful);
        if (test.call.isEmpty())
            EXPECT_TRUE(server->calls.isEmpty()) << qPrintable(server->calls.join(";"));
        else
            EXPECT_EQ(server->calls.value(0).replace(folder.path(), ""), test.call);
        const auto prefixed = [&](const QString& p) { return test.backup && p == "/a.txt" ? target : p; };
        for (const QString& p : test.present)
            EXPECT_FALSE(remote(prefixed(p)).isEmpty()) << qPrintable(p);
        for (const QString& p : test.absent)
            EXPECT_TRUE(remote(prefixed(p)).isEmpty()) << qPrintable(p);
        QFile::remove(target);
    }
}

// A delete in sync mode takes only what this computer knew of the item when
// the user removed it: the item goes into the server's trash first, where
// nothing can land in it any more; a file the other computer put in the
// folder, or a new version of the file, is restored from there, and the
// operation says so; the rest is deleted for good.
TEST_F(SyncOperationTest, DeleteSparesWhatTheOtherComputerChanged)
{
    // The server's folder holds "inside.txt" (3 bytes, second 1000).
    const QDateTime serverTime = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    struct Case {
        const char* name;
        QString path;
        QVariantMap seen;   // what the snapshot held when the user removed the item
        QVariantMap onServer;
        bool spared;
        QStringList calls;  // after the trash
        QString digest = {};  // of the file as this computer knew it
    };
    const Case cases[] = {
        {"a folder as it was seen", "/F", fileInfo(3, serverTime), {}, false,
         {"snapshot /Trash/F", "delete /Trash/F"}},
        {"a folder the other computer put a file in", "/F", {}, {}, true,
         {"snapshot /Trash/F", "restore /Trash/F/inside.txt", "delete /Trash/F"}},
        {"a folder whose file the other computer changed", "/F", fileInfo(4, serverTime), {}, true,
         {"snapshot /Trash/F", "restore /Trash/F/inside.txt", "delete /Trash/F"}},
        {"a file as it was seen", "/f.txt", fileInfo(3), fileInfo(3), false,
         {"exists /Trash/f.txt", "delete /Trash/f.txt"}},
        {"a file the other computer changed", "/f.txt", fileInfo(3), fileInfo(5, kOldDate.addSecs(60)), true,
         {"exists /Trash/f.txt", "restore /Trash/f.txt"}},
        {"a file with the contents it had", "/f.txt", fileInfo(3), fileInfo(3), false,
         {"exists /Trash/f.txt", "sha1 /Trash/f.txt", "delete /Trash/f.txt"}, "0a1b"},
        {"a file copied over keeping size and time", "/f.txt", fileInfo(3), fileInfo(3), true,
         {"exists /Trash/f.txt", "sha1 /Trash/f.txt", "restore /Trash/f.txt"}, "ffff"},
        {"a folder whose file has the contents it had", "/F", fileInfo(3, serverTime), {}, false,
         {"snapshot /Trash/F", "sha1 /Trash/F/inside.txt", "delete /Trash/F"}, "0a1b"},
        {"a folder whose file the other computer copied over keeping size and time", "/F", fileInfo(3, serverTime),
         {}, true, {"snapshot /Trash/F", "sha1 /Trash/F/inside.txt", "restore /Trash/F/inside.txt", "delete /Trash/F"},
         "ffff"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        makeDelegate(false);
        server->calls.clear();
        server->existence = test.onServer;
        server->trashedPath = "/Trash" + test.path;
        const bool folder = test.path == "/F";
        server->restoredPath = folder ? "/F/inside.txt" : test.path;
        server->sha1 = "0A1B";
        DirSnapshot seen;
        seen.setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
        seen.addItemAtPath("/F", folderInfo());
        if (!test.seen.isEmpty())
            seen.addItemAtPath(folder ? "/F/inside.txt" : test.path, test.seen);
        delegate->remoteSnapshot.addItemAtPath("/F", folderInfo());
        delegate->remoteSnapshot.addItemAtPath("/f.txt", fileInfo(3));
        auto op = operation(Op::kTypeDelete, Op::kDirectionUpload, test.path);
        QVariantMap known = QVDeleteJob::knownItemsAt(seen, test.path);
        const QString digestKey = folder ? QStringLiteral("/inside.txt") : QString();
        if (!test.digest.isEmpty())
            known.insert(digestKey, known.value(digestKey).toList() << test.digest);
        op->setOptions({{kQVOperationOptionKnownItems, known}});
        run(op);
        EXPECT_EQ(op->successful(), !test.spared);
        EXPECT_EQ(op->lastError().code == kQVSyncOperationErrorPartlyKept, test.spared);
        EXPECT_EQ(server->calls.join(", ").toStdString(), ("trash " + test.path + ", " + test.calls.join(", ")).toStdString());
        EXPECT_EQ(remote(server->restoredPath).isEmpty(), !test.spared);
        EXPECT_TRUE(remote("/Trash" + test.path).isEmpty());
    }
}

// The change list tells of a delete by way of the trash after the delete
// made it in the cached tree already and put back what the other computer
// made in the folder meanwhile: here its renamed folder, which came back
// beside another "#tmp" that the other computer's upload made while the
// folder was in the trash. Made again, the move into the trash would take
// along what is at the folder's place now, and the put back's move would
// then bring the other "#tmp" under the name of the one that came back.
TEST_F(SyncOperationTest, ChangeListDoesNotMakeAgainATrashMoveOfADeleteHere)
{
    makeDelegate(false);
    server->trashedPath = "/Trash/x.y";
    server->snapshotFiles = {"/#tmp/a.txt"};
    server->restoredPath = "/x.y/#tmp 2";
    delegate->remoteSnapshot.addItemAtPath("/x.y/x.y", folderInfo());
    delegate->remoteSnapshot.addItemAtPath("/x.y/x.y/a.txt", fileInfo(3));
    auto op = operation(Op::kTypeDelete, Op::kDirectionUpload, "/x.y");
    op->setOptions({{kQVOperationOptionKnownItems, QVDeleteJob::knownItemsAt(delegate->remoteSnapshot, "/x.y")}});
    run(op);
    ASSERT_EQ(op->lastError().code, kQVSyncOperationErrorPartlyKept);
    // The folder's tree as the server holds it now, the other computer's upload in it.
    delegate->remoteSnapshot.addItemAtPath("/x.y/#tmp/b.txt", fileInfo(5));
    const QVariantMap folder{{"directory", true}, {"mtime", 1000.0}, {"size", 0}};
    const QVariantMap file{{"directory", false}, {"mtime", 1000.0}, {"size", 5}};
    const auto entry = [](const char* type, const char* path, const QVariantMap& metadata, const char* to = nullptr) {
        QVariantMap change{{"type", type}, {"path", path}, {"metadata", metadata}};
        if (to)
            change.insert("additional_path", to);
        return change;
    };
    const QVariantList list{entry("rename", "/x.y/x.y", folder, "/x.y/#tmp"), entry("move", "/x.y", folder, "/Trash/x.y"),
                            entry("mkdir", "/x.y", folder),
                            entry("mkdir", "/x.y/#tmp", folder),
                            entry("add", "/x.y/#tmp/b.txt", file),
                            entry("move", "/Trash/x.y/#tmp", folder, "/x.y/#tmp 2"),
                            entry("delete", "/Trash/x.y", folder)};
    ASSERT_TRUE(delegate->remoteSnapshot.updateWithArray(list));
    EXPECT_FALSE(remote("/x.y/#tmp 2/a.txt").isEmpty());
    EXPECT_TRUE(remote("/x.y/#tmp 2/b.txt").isEmpty());
    EXPECT_FALSE(remote("/x.y/#tmp/b.txt").isEmpty());
}

// The server put the item in its trash but does not say what it holds there:
// the item comes back whole, in the cached tree too, and the delete fails to
// go again, rather than leave the other computer's additions in the trash.
TEST_F(SyncOperationTest, ADeleteThatCannotTellTheTrashedItemApartBringsItBack)
{
    makeDelegate(false);
    server->existence = fileInfo(3);
    server->missingPaths = {"/Trash/f.txt"};
    server->trashedPath = "/Trash/f.txt";
    server->restoredPath = "/f.txt";
    delegate->remoteSnapshot.addItemAtPath("/f.txt", fileInfo(3));
    auto op = operation(Op::kTypeDelete, Op::kDirectionUpload, "/f.txt");
    op->setOptions({{kQVOperationOptionKnownItems, QVDeleteJob::knownItemsAt(delegate->remoteSnapshot, "/f.txt")}});
    run(op);
    EXPECT_FALSE(op->successful());
    EXPECT_EQ(op->lastError().code, 0);
    EXPECT_EQ(server->calls.value(server->calls.size() - 1).toStdString(), "restore /Trash/f.txt");
    EXPECT_FALSE(delegate->remoteSnapshot.attributesOfItemAtPath("/f.txt").isEmpty());
    EXPECT_TRUE(delegate->remoteSnapshot.attributesOfItemAtPath("/Trash/f.txt").isEmpty());
    EXPECT_TRUE(server->callsNamed("delete").isEmpty());
}

// What cannot be put back stays in the server's trash, where
// a user finds it; a delete of an item the server (or the cached tree) no
// longer has is left to the owner, who hears where it went; one the server did not answer fails
// as any failure does, to go again.
TEST_F(SyncOperationTest, DeleteLeavesInTheTrashWhatItCannotSettle)
{
    struct Case {
        const char* name;
        bool onServer;
        bool restores;
        qint32 error;
        QString lastCall;
        bool reachable = true;
        // Else the change list (or a rename of a folder above, made here) took
        // it out already: no call at all (lastCall empty).
        bool inCachedTree = true;
    };
    const Case cases[] = {
        {"the item is gone already", false, true, kQVSyncOperationErrorSourceGone, "exists /f.txt"},
        {"the item left the cached tree", false, true, kQVSyncOperationErrorSourceGone, "", true, false},
        {"the server does not answer", false, true, 0, "exists /f.txt", false},
        {"the changed file cannot be restored", true, false, 0, "restore /Trash/f.txt"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        makeDelegate(false);
        server->calls.clear();
        server->accept = test.onServer;
        server->reachable = test.reachable;
        server->acceptRestore = test.restores;
        server->existence = test.onServer ? fileInfo(5, kOldDate.addSecs(60)) : QVariantMap();
        server->trashedPath = "/Trash/f.txt";
        if (test.inCachedTree)
            delegate->remoteSnapshot.addItemAtPath("/f.txt", fileInfo(3));
        DirSnapshot seen;
        seen.setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
        seen.addItemAtPath("/f.txt", fileInfo(3));
        auto op = operation(Op::kTypeDelete, Op::kDirectionUpload, "/f.txt");
        op->setOptions({{kQVOperationOptionKnownItems, QVDeleteJob::knownItemsAt(seen, "/f.txt")}});
        run(op);
        EXPECT_FALSE(op->successful());
        EXPECT_EQ(op->lastError().code, test.error);
        EXPECT_TRUE(server->callsNamed("delete").isEmpty());
        EXPECT_EQ(server->calls.value(server->calls.size() - 1).toStdString(), test.lastCall.toStdString());
    }
}

TEST_F(SyncOperationTest, TrashWithoutServerPathDropsTheItemWhenTheTrashHasOne)
{
    makeDelegate(false);
    delegate->remoteSnapshot.addItemAtPath("/a.txt", fileInfo(3));
    delegate->remoteSnapshot.addItemAtPath("/Trash/a.txt", fileInfo(9));
    auto op = operation(Op::kTypeDelete, Op::kDirectionUpload, "/a.txt");
    op->setOptions({{"trash", true}});
    run(op);
    EXPECT_TRUE(remote("/a.txt").isEmpty());
    EXPECT_EQ(remote("/Trash/a.txt").value(NSFileSize).toLongLong(), 9);
}

TEST_F(SyncOperationTest, DeleteLastPutsTheRemainingVersionBack)
{
    makeDelegate(true);
    const QString target = local("/v.txt");
    delegate->remoteSnapshot.addItemAtPath(target, fileInfo(3));
    server->existence = fileInfo(7);
    auto op = operation(Op::kTypeDelete, Op::kDirectionUpload, target);
    op->setOptions({{"delete_type", "last"}});
    run(op);
    EXPECT_TRUE(op->successful());
    EXPECT_EQ(remote(target).value(NSFileSize).toLongLong(), 7);
}

TEST_F(SyncOperationTest, RenameTable)
{
    struct Case {
        const char* name;
        QDateTime destinationDate;
        qint64 destinationSize;
        qint32 mode;
        bool successful;
        QString moved;   // the moves asked for, " | " between them
        QString trashed;
        // What the server holds beyond the snapshot: nothing (the rename was
        // done), both names (the other computer's item took the new one), or
        // it cannot tell.
        enum class Server { Unchanged, HoldsBoth, HoldsTheNewNameOnly, Unreachable } server = Server::Unchanged;
        std::deque<bool> moveAnswers = {};
        // The digests the server gives the two files.
        enum class Digests { Unknown, Same, Different } digests = Digests::Unknown;
    };
    using Server = Case::Server;
    using Digests = Case::Digests;
    const Case cases[] = {
        {"no destination", {}, 4, 0, true, "/old.txt /new.txt", ""},
        {"already renamed", kOldDate, 4, 0, true, "", ""},
        // The destination went up as a new file before the rename: the source goes.
        {"the same file at both ends", kOldDate, 3, 0, true, "", "/old.txt"},
        {"the same file at both ends, by its digest too", kOldDate, 3, 0, true, "", "/old.txt", Server::Unchanged, {},
         Digests::Same},
        // The other computer's file of the same size and second.
        {"the same size and time, another content", kOldDate, 3, Op::kConflictModeKeepBoth, true, "/old.txt /new 1.txt",
         "", Server::Unchanged, {}, Digests::Different},
        {"conflict, cancel", kOldDate.addSecs(60), 4, Op::kConflictModeCancel, false, "", ""},
        {"conflict, keep both", kOldDate.addSecs(60), 4, Op::kConflictModeKeepBoth, true, "/old.txt /new 1.txt", ""},
        // Two items of one time meeting under one name: the source still there is no rename done.
        {"another item of the same time", kOldDate, 4, Op::kConflictModeKeepBoth, true, "/old.txt /new 1.txt", "",
         Server::HoldsBoth},
        {"the same time, the server unreachable", kOldDate, 4, Op::kConflictModeCancel, false, "", "",
         Server::Unreachable},
        // The other computer took the name after the snapshot was last brought up to date.
        {"the name taken on the server meanwhile", {}, 4, Op::kConflictModeKeepBoth, true,
         "/old.txt /new.txt | /old.txt /new 1.txt", "", Server::HoldsBoth, {false, true}, Digests::Different},
        // This computer's own file went up under the new name while the rename waited.
        {"the name taken meanwhile by the same content", {}, 4, Op::kConflictModeKeepBoth, true, "/old.txt /new.txt",
         "/old.txt", Server::HoldsBoth, {false}, Digests::Same},
        // The other computer renamed the item itself: the owner sends it another way.
        {"the source moved on the server meanwhile", {}, 4, Op::kConflictModeKeepBoth, false, "/old.txt /new.txt", "",
         Server::HoldsTheNewNameOnly, {false}},
        {"a move refused for another reason", {}, 4, Op::kConflictModeKeepBoth, false, "/old.txt /new.txt", "",
         Server::Unchanged, {false}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        makeDelegate(false);
        server->calls.clear();
        server->moveAnswers = test.moveAnswers;
        const bool holdsTheName = test.server == Server::HoldsBoth || test.server == Server::HoldsTheNewNameOnly;
        server->existence = holdsTheName ? fileInfo(3) : QVariantMap();
        server->missingPaths = {QStringLiteral("/new 1.txt")};
        if (test.server == Server::HoldsTheNewNameOnly)
            server->missingPaths << QStringLiteral("/old.txt");
        server->reachable = test.server != Server::Unreachable;
        server->sha1 = test.digests == Digests::Unknown ? QString() : QStringLiteral("0a");
        server->sha1ByPath = {{QStringLiteral("/new.txt"), test.digests == Digests::Different ? QStringLiteral("0b") : server->sha1}};
        delegate->remoteSnapshot.addItemAtPath("/old.txt", fileInfo(3));
        if (test.destinationDate.isValid())
            delegate->remoteSnapshot.addItemAtPath("/new.txt", fileInfo(test.destinationSize, test.destinationDate));
        auto op = operation(Op::kTypeRename, Op::kDirectionUpload, "/old.txt", "/new.txt");
        op->setPreferredConfilctReolutionMode(test.mode);
        run(op);
        EXPECT_EQ(op->successful(), test.successful);
        EXPECT_EQ(server->callsNamed("move").join(QStringLiteral(" | ")), test.moved);
        EXPECT_EQ(server->callsNamed("trash").value(0), test.trashed);
        EXPECT_EQ(op->lastError().code == kQVSyncOperationErrorSourceGone, test.server == Server::HoldsTheNewNameOnly);
        if (test.successful && !test.moved.isEmpty() && test.trashed.isEmpty()) {
            EXPECT_FALSE(remote(test.moved.section(QStringLiteral(" | "), -1).section(' ', 1)).isEmpty());
        }
        EXPECT_EQ(remote("/old.txt").isEmpty(), test.successful && (!test.trashed.isEmpty() || !test.moved.isEmpty()));
    }
}

// The destination went up as a new file before the rename, and the other
// computer's edit of the source reached the server after the comparison and
// before the trash, or the destination moved on meanwhile and has no digest
// to compare with: the source comes back, and both names stay.
TEST_F(SyncOperationTest, ASourceThatMayHoldAnEditComesBackFromTheTrash)
{
    const struct {
        const char* name;
        const char* trashedDigest;
        const char* destinationDigest;
        bool comesBack;
    } cases[] = {
        {"unchanged", "0a", "0a", false},
        {"edited meanwhile", "0c", "0a", true},
        {"the destination moved on", "0a", "", true},
        {"the source's digest unknown", "", "0a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeDelegate(false);
        server->calls.clear();
        server->sha1 = QStringLiteral("0a");
        server->sha1ByPath = {{QStringLiteral("/Trash/old.txt"), QString::fromUtf8(c.trashedDigest)},
                              {QStringLiteral("/new.txt"), QString::fromUtf8(c.destinationDigest)}};
        server->trashedPath = QStringLiteral("/Trash/old.txt");
        server->restoredPath = QStringLiteral("/old.txt");
        delegate->remoteSnapshot.addItemAtPath("/old.txt", fileInfo(3));
        delegate->remoteSnapshot.addItemAtPath("/new.txt", fileInfo(3, kOldDate));
        auto op = operation(Op::kTypeRename, Op::kDirectionUpload, "/old.txt", "/new.txt");
        run(op);
        EXPECT_TRUE(op->successful());
        EXPECT_EQ(server->callsNamed("trash"), QStringList{"/old.txt"});
        EXPECT_EQ(server->callsNamed("restore"), c.comesBack ? QStringList{"/Trash/old.txt"} : QStringList());
        EXPECT_EQ(remote("/old.txt").isEmpty(), !c.comesBack);
        EXPECT_FALSE(remote("/new.txt").isEmpty());
    }
}

// A rename whose source the server no longer has (the other computer renamed
// or deleted it first) says so, for the owner to send the item another way.
TEST_F(SyncOperationTest, RenameOfASourceNoLongerOnTheServerSaysSo)
{
    makeDelegate(false);
    auto op = operation(Op::kTypeRename, Op::kDirectionUpload, "/gone.txt", "/new.txt");
    run(op);
    EXPECT_FALSE(op->successful());
    EXPECT_EQ(op->lastError().domain, kQVSyncOperationErrorDomain);
    EXPECT_EQ(op->lastError().code, kQVSyncOperationErrorSourceGone);
    EXPECT_TRUE(server->callsNamed("move").isEmpty());
}

// An upload whose item went meanwhile (a staged copy sent and removed by an
// earlier upload) fails as the engine's own finding, which is not repeated.
TEST_F(SyncOperationTest, AnUploadOfALocalItemGoneFailsAsTheEnginesFinding)
{
    makeDelegate(false);
    auto op = operation(Op::kTypeSync, Op::kDirectionUpload, local("/gone.txt"), "/gone.txt");
    run(op);
    EXPECT_FALSE(op->successful());
    EXPECT_EQ(op->lastError().domain, kQVSyncOperationErrorDomain);
    EXPECT_EQ(op->lastError().code, ENOENT);
    EXPECT_TRUE(server->calls.isEmpty()) << qPrintable(server->calls.join(u", "));
}

// An edit of a file the cached tree holds, which the server no longer holds
// when the edit goes (the other computer moved or deleted it meanwhile), is
// not made again at the old place: it fails as the engine's finding, for the
// change list's move or delete to send it on. A server that does not answer,
// or an upload made because the server let go of the item, sends it.
TEST_F(SyncOperationTest, AnEditOfAFileTheServerLostMeanwhileIsNotMadeAgain)
{
    const struct {
        const char* name;
        bool reachable;
        bool serverLetGo;
        bool sent;
    } cases[] = {
        {"gone from the server", true, false, false},
        {"no answer from the server", false, false, true},
        {"sent because the server let go", true, true, true},
    };
    for (const auto& test : cases) {
        makeDelegate(false);
        const QString file = local("/edited.txt");
        const QByteArray content = "edited here";
        writeFile(file, content);
        delegate->remoteSnapshot.addItemAtPath("/edited.txt", fileInfo(content.size()));
        server->existence = {};
        server->reachable = test.reachable;
        server->sha1.clear();
        auto op = operation(Op::kTypeSync, Op::kDirectionUpload, file, "/edited.txt");
        op->setPreferredConfilctReolutionMode(kOverwrite);
        op->setOptions({{kQVOperationOptionFreshRemotePart, test.serverLetGo}});
        run(op);
        EXPECT_EQ(!server->chunks.isEmpty(), test.sent) << test.name;
        EXPECT_EQ(op->successful(), test.sent) << test.name;
        if (!test.sent) {
            EXPECT_EQ(op->lastError().code, kQVSyncOperationErrorDestinationGone) << test.name;
        }
    }
}

// A pass that asks the server for the folder's tree first takes the answer
// into the cached tree only when it is that folder's: the server keeps one
// answer per account, and another request's answer, or the whole space's,
// would make the pass fetch items under paths that do not exist.
TEST_F(SyncOperationTest, AFolderPassTakesOnlyTheServersTreeOfThatFolder)
{
    const struct {
        const char* name;
        QStringList answer;
        bool taken;
    } cases[] = {
        {"the folder's own tree", {"/kept.txt", "/new.txt"}, true},
        {"another folder's tree", {"/elsewhere.txt"}, false},
        // A file at the top of the space shares its name with one of the folder.
        {"the whole space's tree", {"/kept.txt", "/remote/kept.txt", "/Trash/old.txt"}, false},
    };
    for (const auto& test : cases) {
        makeDelegate(false);
        writeFile(local("/kept.txt"), "abc");
        delegate->remoteSnapshot.addItemAtPath("/remote", folderInfo());
        delegate->remoteSnapshot.addItemAtPath("/remote/kept.txt", fileInfo(3));
        server->snapshotFiles = test.answer;
        auto op = operation(Op::kTypeSync, Op::kDirectionDownload, "/remote", folder.path());
        op->setOptions({{kQVOperationOptionFreshRemotePart, true}});
        run(op);
        EXPECT_EQ(!remote("/remote/new.txt").isEmpty(), test.taken) << test.name;
        EXPECT_TRUE(remote("/remote/remote").isEmpty()) << test.name;
        EXPECT_TRUE(remote("/remote/elsewhere.txt").isEmpty()) << test.name;
        EXPECT_FALSE(remote("/remote/kept.txt").isEmpty()) << test.name;
    }
}

// The server's tree of a folder, read before a delete and a rename made here
// reached the server, is grafted after them: what they took away stays away
// (the rename's source, brought back, would be sent again as a new item or
// make the rename fail for ever), and the rest of the tree is the server's.
TEST_F(SyncOperationTest, AServersTreeReadBeforeChangesMadeHereKeepsThemMade)
{
    makeDelegate(false);
    writeFile(local("/kept.txt"), "abc");
    delegate->remoteSnapshot.addItemAtPath("/remote", folderInfo());
    for (const char* path : {"/remote/kept.txt", "/remote/gone.txt", "/remote/P/b.txt"})
        delegate->remoteSnapshot.addItemAtPath(path, fileInfo(3));
    server->snapshotFiles = {"/kept.txt", "/gone.txt", "/P/b.txt", "/new.txt"};
    server->onSnapshot = [&](const QString&) {
        delegate->remoteSnapshot.removeItemAtPath("/remote/gone.txt");
        delegate->remoteSnapshot.noteMadeHere("/remote/gone.txt");
        delegate->remoteSnapshot.moveItemMadeHere("/remote/P", "/remote/Q");
    };
    auto op = operation(Op::kTypeSync, Op::kDirectionDownload, "/remote", folder.path());
    op->setOptions({{kQVOperationOptionFreshRemotePart, true}});
    run(op);
    EXPECT_TRUE(remote("/remote/gone.txt").isEmpty());
    EXPECT_TRUE(remote("/remote/P").isEmpty());
    EXPECT_FALSE(remote("/remote/Q/b.txt").isEmpty());
    EXPECT_FALSE(remote("/remote/new.txt").isEmpty()) << "the server's tree is taken";
    EXPECT_FALSE(QFileInfo::exists(local("/gone.txt")));
    EXPECT_FALSE(QFileInfo::exists(local("/P/b.txt")));
}

TEST_F(SyncOperationTest, LocalFolderOverAnExistingFileSucceedsWithoutChange)
{
    makeDelegate(false);
    writeFile(local("/taken"), "file");
    auto op = operation(Op::kTypeCreateDirectory, Op::kDirectionDownload, local("/taken"));
    run(op);
    EXPECT_TRUE(op->successful());
    EXPECT_TRUE(QFileInfo(local("/taken")).isFile());
}

TEST_F(SyncOperationTest, ProceduresForUnservedDirectionsEndUnsuccessful)
{
    makeDelegate(false);
    for (const auto& [type, direction] : {std::pair{Op::kTypeRestore, Op::kDirectionDownload},
                                          std::pair{Op::kTypeUndelete, Op::kDirectionUpload}}) {
        auto op = operation(type, direction, "/t.txt");
        run(op);
        EXPECT_FALSE(op->successful());
    }
    EXPECT_TRUE(server->calls.isEmpty());
}

TEST_F(SyncOperationTest, UndeleteOfAFolderGraftsTheServersSnapshot)
{
    makeDelegate(true);
    server->existence = folderInfo();
    server->versionInfo = {{"version_path", "/v/1"}};
    auto op = operation(Op::kTypeUndelete, Op::kDirectionDownload, "/back", "/back");
    run(op);
    EXPECT_TRUE(op->successful());
    EXPECT_EQ(op->userInfo().value("version_path").toString(), "/v/1");
    EXPECT_FALSE(remote("/back/inside.txt").isEmpty());
}

TEST_F(SyncOperationTest, RestoreMovesTheItemOutOfTheTrash)
{
    makeDelegate(false);
    delegate->remoteSnapshot.addItemAtPath("/Trash/r.txt", fileInfo(3));
    server->restoredPath = "/docs/r.txt";
    auto op = operation(Op::kTypeRestore, Op::kDirectionUpload, "/Trash/r.txt");
    run(op);
    EXPECT_TRUE(op->successful());
    EXPECT_EQ(op->additionalPath(), "/docs/r.txt");
    EXPECT_FALSE(remote("/docs/r.txt").isEmpty());
    EXPECT_TRUE(remote("/Trash/r.txt").isEmpty());
}

// ---- Sub-operation scheduling ---------------------------------------------------------------

TEST_F(SyncOperationTest, IdenticalFolderSchedulesNothingButStillReports)
{
    makeDelegate(false);
    delegate->remoteSnapshot.addItemAtPath("/remote", folderInfo());
    auto op = operation(Op::kTypeSync, Op::kDirectionUpload, folder.path(), "/remote");
    run(op);
    EXPECT_TRUE(op->successful());
    EXPECT_EQ(delegate->submitted.size(), 3);
    for (const auto& [count, direction, type] : delegate->submitted)
        EXPECT_EQ(count, 0U);
    EXPECT_EQ(delegate->statusInfo.value("syncStatusScanning").size(), 0) << "cleared at the end of the pass";
    EXPECT_TRUE(delegate->currentStatuses.contains("syncStatusDiff"));
    EXPECT_EQ(delegate->currentStatuses.last(), "syncStatusCompleted");
}

// A file renamed here whose rename still waits in the queue (behind a
// gate here) is left to that rename by a pass of its folder: never sent as a
// new file beside the old name, which the rename would then find taken, nor
// deleted under the old name (a pass of a folder that changed here sends
// deletes), which would leave the rename nothing to move.
TEST_F(SyncOperationTest, APassLeavesAQueuedRenamesNamesToTheRename)
{
    for (const bool withDeletes : {false, true}) {
        SCOPED_TRACE(withDeletes ? "a pass that sends deletes" : "a pass that sends no deletes");
        server = std::make_shared<RecordingServer>();
        makeDelegate(false);
        delegate->remoteSnapshot.addItemAtPath("/remote", folderInfo());
        delegate->remoteSnapshot.addItemAtPath("/remote/a.txt", fileInfo(3));
        writeFile(local("/z.txt"), "abc");
        writeFile(local("/new.txt"), "xyz");
        const auto gate = platform::BlockOperation::create([] {});
        auto rename = operation(Op::kTypeRename, Op::kDirectionUpload, "/remote/a.txt", "/remote/z.txt");
        rename->addDependency(gate);
        delegate->schedule(rename, server);
        auto pass = operation(Op::kTypeSync, Op::kDirectionUpload, folder.path(), "/remote");
        pass->setOptions({{QVOperationOptionsDeleteInTranfer, withDeletes}});
        delegate->schedule(pass, server);
        ASSERT_TRUE(pass->waitUntilFinished(20s));
        ASSERT_TRUE(FakeSyncDelegate::waitUntilReleased(pass));
        EXPECT_EQ(server->uploaded, "xyz") << "only the new file goes up";
        EXPECT_TRUE(server->callsNamed("trash").isEmpty());
        EXPECT_TRUE(server->callsNamed("delete").isEmpty());
        gate->start();
        ASSERT_TRUE(rename->waitUntilFinished(20s));
        ASSERT_TRUE(delegate->waitUntilIdle());
        EXPECT_EQ(server->callsNamed("move"), QStringList{"/remote/a.txt /remote/z.txt"});
        EXPECT_FALSE(remote("/remote/z.txt").isEmpty());
        QFile::remove(local("/z.txt"));
        QFile::remove(local("/new.txt"));
    }
}

// A folder renamed away here and on the server while its pass waited for
// the server's tree (the other computer renamed it twice): the pass makes
// nothing on the server.
TEST_F(SyncOperationTest, APassOfAFolderGoneOnBothSidesMakesNothing)
{
    makeDelegate(false);
    delegate->remoteSnapshot.addItemAtPath("/remote", folderInfo());
    writeFile(local("/Q/a.txt"), "abc");
    server->onSnapshot = [&](const QString&) { ASSERT_TRUE(QDir().rename(local("/Q"), local("/R"))); };
    auto op = operation(Op::kTypeSync, Op::kDirectionUpload, local("/Q"), "/remote/Q");
    op->setOptions({{kQVOperationOptionFreshRemotePart, true}});
    run(op);
    EXPECT_TRUE(op->successful());
    EXPECT_TRUE(server->callsNamed("mkdir").isEmpty());
    EXPECT_TRUE(remote("/remote/Q").isEmpty());
}

// A folder made here is made on the server while it is still here; one
// renamed or removed before its operation ran (it waited out an outage) is
// not: made then, it would bring its old place back on the server.
TEST_F(SyncOperationTest, AFolderMadeHereIsMadeOnTheServerOnlyWhileItIsHere)
{
    makeDelegate(false);
    for (const QString name : {"kept", "renamed"}) {
        ASSERT_TRUE(QDir().mkpath(local("/" + name + "/made")));
        const bool stillHere = name == "kept";
        if (!stillHere) {
            ASSERT_TRUE(QDir().rename(local("/" + name), local("/elsewhere")));
        }
        auto op = operation(Op::kTypeCreateDirectory, Op::kDirectionUpload, "/remote/" + name + "/made");
        op->setOptions({{kQVOperationOptionMadeHereAt, local("/" + name + "/made")}});
        run(op);
        EXPECT_TRUE(op->successful()) << qPrintable(name);
        EXPECT_EQ(server->callsNamed("mkdir").size(), 1) << qPrintable(name) << ": only the kept one";
        EXPECT_EQ(remote("/remote/" + name + "/made").isEmpty(), !stillHere) << qPrintable(name);
    }
}

TEST_F(SyncOperationTest, NewFolderBecomesAParentOfItsFiles)
{
    makeDelegate(true);
    for (const char* name : {"/new/1.txt", "/new/2.txt", "/new/3.txt"})
        writeFile(local(name), "abc");
    auto op = operation(Op::kTypeSync, Op::kDirectionUpload, folder.path(), folder.path());
    run(op);
    EXPECT_TRUE(op->successful());
    EXPECT_EQ(std::get<0>(delegate->submitted.value(1)), 4U) << "the folder and its three files";
    EXPECT_EQ(server->callsNamed("mkdir").size(), 2) << "the root, then the new folder";
    EXPECT_EQ(server->uploaded, "abcabcabc");
    for (const char* name : {"/new/1.txt", "/new/2.txt", "/new/3.txt"})
        EXPECT_FALSE(remote(local(name)).isEmpty());
}

TEST_F(SyncOperationTest, ScanDeletionInBackupModeIsMarkedNotTrashed)
{
    makeDelegate(true);
    delegate->remoteSnapshot.addItemAtPath(local("/vanished.txt"), fileInfo(3));
    auto op = operation(Op::kTypeSync, Op::kDirectionUpload, folder.path(), folder.path());
    run(op);
    EXPECT_EQ(server->callsNamed("mark"), QStringList{local("/vanished.txt")});
    EXPECT_TRUE(server->callsNamed("trash").isEmpty());
}

// More files than may be operations at once: every one is still sent, the
// later ones as the earlier end; a pause comes at most once per 100 started.
TEST_F(SyncOperationTest, TransfersStartInPacedBatchesAsEarlierOnesEnd)
{
    const int files = int(Op::kTransfersInFlight) + 250;
    const auto clock = std::make_shared<QVManualClock>();
    const Op::Ptr op = uploadOfNewFiles(files, clock);
    run(op);
    EXPECT_TRUE(op->successful());
    const QList<double> pauses = clock->sleeps();
    EXPECT_LE(pauses.size(), files / 100);
    EXPECT_EQ(pauses.count(1.0), pauses.size());
    EXPECT_EQ(server->uploaded.size(), files);
    EXPECT_EQ(std::get<0>(delegate->submitted.value(1)), quint64(files));
}

// While the queues still hold what was started, the loop pauses a second
// after every 100th transfer; the rest go once the queues work again.
TEST_F(SyncOperationTest, TransfersPauseAfterEachBatchWhileTheQueuesHoldThem)
{
    const int files = 250;
    const auto clock = std::make_shared<QVManualClock>();
    const Op::Ptr op = uploadOfNewFiles(files, clock);
    delegate->forward.setSuspended(true);
    delegate->schedule(op, server);
    ASSERT_EQ(waitForQueuedUploads(files), std::size_t(files));
    EXPECT_EQ(clock->sleeps(), QList<double>({1.0, 1.0}));

    delegate->forward.setSuspended(false);
    ASSERT_TRUE(op->waitUntilFinished(20s));
    ASSERT_TRUE(delegate->waitUntilIdle());
    ASSERT_TRUE(FakeSyncDelegate::waitUntilReleased(op));
    EXPECT_TRUE(op->successful());
    EXPECT_EQ(server->uploaded.size(), files);
    EXPECT_EQ(clock->sleeps().size(), 2);
}

// A cancel with many transfers waiting: the operations never made are
// dropped at once, those made and queued end without running, and nothing
// pauses or uploads after the cancel.
TEST_F(SyncOperationTest, CancelDropsWaitingTransfersWithoutRunningEach)
{
    const int files = int(Op::kTransfersInFlight) * 3;
    const auto clock = std::make_shared<QVManualClock>();
    const Op::Ptr op = uploadOfNewFiles(files, clock);
    delegate->forward.setSuspended(true);
    delegate->schedule(op, server);
    ASSERT_EQ(waitForQueuedUploads(Op::kTransfersInFlight), Op::kTransfersInFlight) << "the feed waits for room";

    op->cancel();
    delegate->forward.cancelAllOperations();
    ASSERT_TRUE(op->waitUntilFinished(20s));
    ASSERT_TRUE(delegate->waitUntilIdle());
    ASSERT_TRUE(FakeSyncDelegate::waitUntilReleased(op));
    EXPECT_FALSE(op->successful());
    EXPECT_TRUE(server->uploaded.isEmpty());
    // The folder's own end and one per operation made; none for the dropped.
    EXPECT_EQ(delegate->eventsNamed("failed").size(), qsizetype(Op::kTransfersInFlight) + 1);
    EXPECT_TRUE(delegate->eventsNamed("completed").isEmpty());
    EXPECT_LE(clock->sleeps().size(), qsizetype(Op::kTransfersInFlight / 100));
}

} // namespace
