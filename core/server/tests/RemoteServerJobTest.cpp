// Server jobs and the remote snapshot: which requests each form makes, the bounded and
// cancellable wait, the result's way from Base64 to a DirSnapshot, and what a failed job clears.
#include "core/net/QVURLError.h"
#include "core/net/tests/LogCapture.h"
#include "core/server/tests/ScriptedServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/util/FileUtilities.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// The permission bits of a file; -1 when it cannot be read.
int modeOf(const QString& path)
{
    // Masking with 07777 drops the file-type bits, so a regular file with mode 0100600 gives 0600
    // and compares directly with an octal literal.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

const QString kSubmitJob = QStringLiteral("/api/2/qss/submit_job");
const QString kJobStatus = QStringLiteral("/api/2/qss/job_status");

// One text-snapshot record: "<length>|<path><size>|<type>|<mtime>|<atime>|".
QByteArray record(const QByteArray& path, quint64 size, int type, qint64 mtime)
{
    // The length counts the bytes of the path, and no separator stands between path and size, so
    // only the length tells where the path ends. "/docs" with size 0 and type 1 starts
    // "5|/docs0|1|". The one time given fills both time fields.
    return QByteArray::number(path.size()) + '|' + path + QByteArray::number(size) + '|' + QByteArray::number(type)
        + '|' + QByteArray::number(mtime) + '|' + QByteArray::number(mtime) + '|';
}

// What a finished snapshot job hands back: Base64 of the gzip-compressed text snapshot.
QString jobResult(const QByteArray& text)
{
    // The directory removes both files when the function returns, so the helper leaves nothing
    // behind for the leftover checks to find.
    QTemporaryDir dir;
    const QString plain = dir.filePath("snap");
    const QString compressed = dir.filePath("snap.gz");
    QFile file(plain);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the buffered text to disk. Without it the compressor could read an empty or
    // shortened file.
    file.close();
    EXPECT_TRUE(gzipItemAtPath(plain, compressed));
    QFile gz(compressed);
    EXPECT_TRUE(gz.open(QIODevice::ReadOnly));
    return QString::fromLatin1(gz.readAll().toBase64());
}

// Type 1 is read back as a directory and type 2 as a file. The size 42 directly follows "a.txt" in
// the text, so a reader that ignores the length would get both the name and the size wrong.
const QByteArray kTree = record("/docs", 0, 1, 1'700'000'000) + record("/docs/a.txt", 42, 2, 1'700'000'100)
    + record("/Trash", 0, 1, 1'700'000'000);

class RemoteServerJobTest : public ScriptedServerTest {
protected:
    void SetUp() override
    {
        ScriptedServerTest::SetUp();
        // A fatal failure here keeps the test body from running, so no test goes on without the
        // two folders that the cached snapshots go to.
        ASSERT_TRUE(platform::paths::ensureFolder(cacheFolder("QBackupD")));
        ASSERT_TRUE(platform::paths::ensureFolder(cacheFolder("QuarnSync Vask")));
    }

    static QString cacheFolder(const QString& name) { return QDir(platform::paths::applicationSupport()).filePath(name); }

    // As the tests use them, states 0 and 1 keep the wait going, 2 ends it with a result and 3
    // ends it as failed. An empty result leaves the key out altogether instead of sending empty
    // text.
    static QVScriptedReply state(int jobState, const QString& result = {})
    {
        QVariantMap body {{"job_status", jobState}};
        if (!result.isEmpty())
            body.insert("job_result", result);
        return success(body);
    }

    // The list covers the requests since the transport was made, in order. A test that runs
    // several cases has to cut off the earlier ones itself.
    QStringList paths() const
    {
        QStringList all;
        for (const QVURLRequest& request : transport->requests())
            all << request.url.path();
        return all;
    }

    static QStringList temporaryLeftovers()
    {
        return QDir(platform::paths::privateTemporary()).entryList({"qbx*", "qsx*"}, QDir::Files);
    }

    // As a member it exists before SetUp creates the cache folders and lasts until the test is
    // over.
    platform::testing::TemporaryHome home;
};

TEST_F(RemoteServerJobTest, TheBackupFormOnlyAsksForTheState)
{
    parameters->setServiceType("qbackupd");
    // The first answer is already final, so one queued reply is enough and the wait never sleeps.
    transport->enqueue(state(2, jobResult(kTree)));
    const std::unique_ptr<DirSnapshot> snapshot = server->snapshotForPath("/", {});
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->path(), "/");
    EXPECT_EQ(snapshot->attributesOfItemAtPath("/docs/a.txt").value(NSFileSize).toULongLong(), 42u);
    EXPECT_EQ(snapshot->attributesOfItemAtPath("/docs").value(NSFileType), NSFileTypeDirectory);

    EXPECT_EQ(paths(), QStringList {kJobStatus});
    EXPECT_EQ(formOf(lastRequest()).value("job_name"), "snapshot_qbackupd");
    // The backup form allows its state request 1800 seconds; the sync form allows 30.
    EXPECT_EQ(lastRequest().timeoutInterval, 1800);
    EXPECT_TRUE(QFile::exists(QDir(cacheFolder("QBackupD")).filePath("remote_snap__")));
    // Private like every other file of the account, whatever the umask.
    EXPECT_EQ(modeOf(QDir(cacheFolder("QBackupD")).filePath("remote_snap__")), 0600);
    EXPECT_TRUE(temporaryLeftovers().isEmpty());
}

TEST_F(RemoteServerJobTest, TheSyncFormSubmitsAndPollsEveryFiveSeconds)
{
    // The first reply answers the submission and the other four answer state requests. The 500 in
    // between shows that a refused state request does not end the wait.
    transport->enqueue(success());
    transport->enqueue(state(0));
    transport->enqueue(state(1));
    transport->enqueue(failure(500, "busy"));
    transport->enqueue(state(2, jobResult(kTree)));
    const std::unique_ptr<DirSnapshot> snapshot = server->snapshotForPath("/docs", {});
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->nodeAtFullpath("/docs/a.txt"));

    EXPECT_EQ(paths(), (QStringList {kSubmitJob, kJobStatus, kJobStatus, kJobStatus, kJobStatus}));
    const QVariantMap submitted = formOf(transport->requests().first());
    EXPECT_EQ(submitted.value("job_name"), "snapshot_qdisk");
    EXPECT_EQ(submitted.value("dirpath"), "/docs");
    EXPECT_EQ(submitted.value("password"), kPassword);
    EXPECT_EQ(lastRequest().timeoutInterval, 30);
    // Four state requests have three pauses between them: the first is sent at once and nothing is
    // slept after the final answer.
    EXPECT_EQ(clock->sleeps(), (QList<double> {5, 5, 5}));
    EXPECT_TRUE(QFile::exists(QDir(cacheFolder("QuarnSync Vask")).filePath("remote_snap__")));
    EXPECT_EQ(modeOf(QDir(cacheFolder("QuarnSync Vask")).filePath("remote_snap__")), 0600);
}

TEST_F(RemoteServerJobTest, ARefusedSubmissionGivesNoSnapshot)
{
    LogCapture log;
    transport->enqueue(QVScriptedReply::text(503, "down for maintenance"));
    EXPECT_FALSE(server->snapshotForPath("/", {}));
    EXPECT_TRUE(log.contains("Service is in maintenance"));
    // The refused submission ends the call, so no state is asked for a job that was never
    // accepted.
    EXPECT_EQ(paths(), QStringList {kSubmitJob});

    transport->enqueue(failure(400, "Unknown job"));
    EXPECT_FALSE(server->submitJob("other", {}));
    EXPECT_TRUE(log.contains(R"(result error (400) : {"error":"Unknown job"})"));
}

TEST_F(RemoteServerJobTest, AFailedJobClearsOnlyTheCachedSnapshots)
{
    // The sync form asks for one folder's tree; its failure leaves the sync
    // service's own cache (with its cursor) to the service.
    const QStringList serviceDatabase {"remote_snap.db", "remote_snap.db-journal", "remote_snap.db-wal"};
    // Files in "cleared" must be gone after the failed call and those in "kept" must survive it.
    // "requests" is the exact sequence, not a subset.
    struct Case {
        QString serviceType;
        QString folder;
        QStringList requests;
        QStringList cleared;
        QStringList kept;
    };
    const QStringList others {"QuarnDrive.sqlite", "QuarnDrive.sqlite-wal", "Cache/item", "Uploading/waiting.txt", "notes"};
    const QStringList copies {"remote_snap__", "remote_snap", "remote_snap.db__"};
    // The backup form asks for the state first and submits a new job once it learns of the
    // failure. The sync form submits first, and its failure leads to no second submission.
    const QList<Case> cases {
        {"qbackupd", "QBackupD", {kJobStatus, kSubmitJob}, copies + serviceDatabase, others},
        {"qdisk", "QuarnSync Vask", {kSubmitJob, kJobStatus}, copies, others + serviceDatabase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.serviceType));
        const QDir folder(cacheFolder(c.folder));
        // Names such as "Cache/item" lie in a subfolder, so the parent folder is made before the
        // empty file is opened.
        for (const QString& name : c.cleared + c.kept) {
            ASSERT_TRUE(platform::paths::ensureFolder(QFileInfo(folder.filePath(name)).path()));
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        parameters->setServiceType(c.serviceType);
        // The submission is accepted but the state stays 3, so the backup form still returns
        // nothing, even after handing in a new job.
        transport->setResponder([](const QVURLRequest& request, int) {
            return request.url.path() == kJobStatus ? state(3) : success();
        });
        // The transport keeps the requests of the previous case. The second case starts with two
        // recorded, and mid(2) leaves just its own.
        const int before = transport->requestCount();

        EXPECT_FALSE(server->snapshotForPath("/", {}));
        for (const QString& name : c.cleared)
            EXPECT_FALSE(QFile::exists(folder.filePath(name))) << qPrintable(name);
        for (const QString& name : c.kept)
            EXPECT_TRUE(QFile::exists(folder.filePath(name))) << qPrintable(name);
        EXPECT_EQ(paths().mid(before), c.requests);
        if (c.serviceType == "qbackupd") {
            EXPECT_EQ(formOf(lastRequest()).value("job_name"), "snapshot_qbackupd");
            EXPECT_EQ(formOf(lastRequest()).value("dirpath"), "/");
        }
    }
}

TEST_F(RemoteServerJobTest, TheWaitIsBounded)
{
    parameters->setServiceType("qbackupd");
    // The limit counts state requests, not pauses. Three requests give two pauses, since the wait
    // does not sleep after the last one.
    server->setJobPollLimit(3);
    transport->setResponder([](const QVURLRequest&, int) { return state(1); });
    EXPECT_FALSE(server->snapshotForPath("/", {}));
    EXPECT_EQ(transport->requestCount(), 3);
    EXPECT_EQ(clock->sleeps(), (QList<double> {5, 5}));
}

TEST_F(RemoteServerJobTest, AStateRequestThatReachesNoServerEndsTheWait)
{
    // Without this a caller with no reachable server would be held for the whole poll limit.
    parameters->setServiceType("qbackupd");
    transport->setResponder([](const QVURLRequest&, int) { return QVScriptedReply::failure(kQVURLErrorCannotFindHost); });
    EXPECT_FALSE(server->snapshotForPath("/", {}));
    EXPECT_EQ(transport->requestCount(), 1);
    EXPECT_TRUE(clock->sleeps().isEmpty());

    // A server that answers, even with a refusal, is asked again.
    auto refused = std::make_shared<bool>(false);
    // std::exchange returns the old flag and sets it, so the first request gets the 500 and the
    // next gets the finished job. The flag sits behind a shared pointer because a lambda that is
    // not mutable cannot change a captured copy.
    transport->setResponder([refused](const QVURLRequest&, int) {
        return std::exchange(*refused, true) ? state(2, jobResult(kTree)) : failure(500, "busy");
    });
    EXPECT_TRUE(server->snapshotForPath("/", {}));
}

TEST_F(RemoteServerJobTest, TheWaitCanBeCancelled)
{
    parameters->setServiceType("qbackupd");
    // The job never leaves state 0, so after two requests only the cancel can have ended the wait.
    transport->setResponder([](const QVURLRequest&, int) { return state(0); });
    clock->setSleepHook([this](int index) {
        if (index == 1)
            server->cancelJobPolling();
    });
    EXPECT_FALSE(server->snapshotForPath("/", {}));
    EXPECT_EQ(transport->requestCount(), 2);

    // A later wait runs normally.
    clock->setSleepHook(nullptr);
    transport->setResponder([](const QVURLRequest&, int) { return state(2, jobResult(kTree)); });
    EXPECT_TRUE(server->snapshotForPath("/", {}));
}

TEST_F(RemoteServerJobTest, AfterAStopTheRunningWaitAndEveryLaterOneEnd)
{
    // An owner about to end stops the waits while a load of its may be just about to begin one.
    parameters->setServiceType("qbackupd");
    transport->setResponder([](const QVURLRequest&, int) { return state(0); });
    clock->setSleepHook([this](int index) {
        if (index == 1)
            server->stopJobPolling();
    });
    EXPECT_FALSE(server->snapshotForPath("/", {}));
    EXPECT_EQ(transport->requestCount(), 2);

    // With the hook gone nothing calls stop again, so the refusals below come from the earlier
    // stop alone.
    clock->setSleepHook(nullptr);
    EXPECT_FALSE(server->snapshotForPath("/", {}));
    // Nor does a cancel afterwards bring the waits back.
    server->cancelJobPolling();
    EXPECT_FALSE(server->snapshotForPath("/", {}));
    // The count has not moved since the first wait: the later calls gave up before sending even
    // one request.
    EXPECT_EQ(transport->requestCount(), 2);
}

TEST_F(RemoteServerJobTest, BadResultsGiveNoSnapshotAndLeaveNoFiles)
{
    struct Case {
        const char* name;
        QString result;
    };
    // Each case breaks a different stage: decoding, decompression, the end of the stream, and the
    // records themselves. Forty Base64 characters are a whole number of groups and decode to 30
    // bytes, so the third case is sound Base64 around an incomplete gzip stream.
    const QList<Case> cases {
        {"not Base64 of gzip", QStringLiteral("%%% not base64 %%%")},
        {"not gzip", QString::fromLatin1(QByteArray("plain text snapshot").toBase64())},
        {"cut gzip", jobResult(kTree).left(40)},
        {"path leaving the root", jobResult(record("/../etc", 1, 2, 5))},
    };
    parameters->setServiceType("qbackupd");
    const QString cached = QDir(cacheFolder("QBackupD")).filePath("remote_snap__");
    for (const Case& c : cases) {
        transport->enqueue(state(2, c.result));
        EXPECT_FALSE(server->snapshotForPath("/", {})) << c.name;
        EXPECT_TRUE(temporaryLeftovers().isEmpty()) << c.name << ": " << qPrintable(temporaryLeftovers().join(' '));
        // A refused snapshot never becomes the cached one.
        EXPECT_FALSE(QFile::exists(cached)) << c.name;
    }
}

TEST_F(RemoteServerJobTest, AGzipBombIsStoppedWhileItInflates)
{
    // Valid records, then 64 MiB of zeros: some 64 kilobytes of gzip.
    QByteArray bomb = kTree;
    bomb.append(QByteArray(64 * 1024 * 1024, '\0'));
    const QString result = jobResult(bomb);
    bomb.clear();
    // This guards the premise of the test: what arrives must be small, under 1 MiB of Base64,
    // while its content exceeds 64 MiB.
    ASSERT_LT(result.size(), 1024 * 1024);

    LogCapture log;
    parameters->setServiceType("qbackupd");
    transport->enqueue(state(2, result));
    EXPECT_FALSE(server->snapshotForPath("/", {}));
    // The trailing zeros are no valid record either, so a missing snapshot alone would not show
    // that the size limit stepped in. The message does.
    EXPECT_TRUE(log.contains("the decompressed data would exceed")) << qPrintable(log.captured().join('\n'));
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << qPrintable(temporaryLeftovers().join(' '));
    EXPECT_FALSE(QFile::exists(QDir(cacheFolder("QBackupD")).filePath("remote_snap__")));
}

TEST_F(RemoteServerJobTest, JobStateAndResult)
{
    // The marker text shows whether the call wrote to its out parameter: it does for a good reply
    // and must not for a refused one.
    QVariant result = "untouched";
    transport->enqueue(state(2, "RESULT"));
    EXPECT_EQ(server->getJobStatus("report", &result), 2);
    EXPECT_EQ(result, "RESULT");
    EXPECT_EQ(formOf(lastRequest()).value("job_name"), "report");

    result = "untouched";
    transport->enqueue(QVScriptedReply::json(200, QVariantMap {{"success", true}, {"body", QVariantMap {{"status", "nope"}}}}));
    EXPECT_EQ(server->getJobStatus("report", &result), -1);
    EXPECT_EQ(result, "untouched");

    // The submission carries the caller's arguments, credentials included, plus the name.
    transport->enqueue(success());
    // Each pair names the value first and the key second. submitJob adds the job name to the map
    // that it is given.
    EXPECT_TRUE(server->submitJob("report", server->parametersWithObjectsAndKeys(QSSParameterList {{"/x", "dirpath"}})));
    const QVariantMap submitted = formOf(lastRequest());
    EXPECT_EQ(submitted.value("job_name"), "report");
    EXPECT_EQ(submitted.value("dirpath"), "/x");
    EXPECT_EQ(submitted.value("username"), kUser);
}

} // namespace
