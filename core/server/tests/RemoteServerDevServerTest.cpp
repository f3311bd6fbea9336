// The remote server against the local stand-in service over HTTPS with its test CA: every call
// family end to end, the server's faults and what they lead to, and what reaches the log.
// Retry pauses run on a manual clock, so the service's minute-long pauses take no time.
#include "core/net/QVCurlTransport.h"
#include "core/testsupport/QVManualClock.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/net/tests/LogCapture.h"
#include "core/server/QSSRemoteServer.h"
#include "core/server/tests/DownloadRecorder.h"
#include "core/server/tests/TestParametersDelegate.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/util/DataAdditions.h"
#include "core/util/FileUtilities.h"
#include "devserver/testsupport/SuiteServer.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

namespace {

using devserver::testing::SuiteServer;

// Chunk size used by upload(). The sizes in UploadsRoundTrip are built from it so that they fall
// on and just past a chunk boundary.
constexpr qint64 kChunkSize = 1024;
// A whole number of seconds, so it compares equal after a round trip through modification times
// given in seconds.
const QDateTime kDate = QDateTime::fromSecsSinceEpoch(1'650'000'000);

// Bytes that cycle through 23 values, 'a' to 'w' with the default seed. 1024 is not a multiple of
// 23, so the second chunk starts at 'a' + 12 = 'm', and a swapped or repeated chunk shows up in a
// comparison.
QByteArray pattern(qint64 size, char seed = 'a')
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(seed + i % 23);
    return data;
}

// Compresses through a temporary folder because gzipItemAtPath works on files. The result is read
// into memory before the folder is removed on return.
QByteArray gzipped(const QByteArray& data)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath("p"));
    EXPECT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write(data);
    // Closing flushes the buffered bytes to disk; without it gzipItemAtPath, which opens the file
    // by name, could see an incomplete file.
    plain.close();
    EXPECT_TRUE(gzipItemAtPath(plain.fileName(), dir.filePath("p.gz")));
    QFile compressed(dir.filePath("p.gz"));
    EXPECT_TRUE(compressed.open(QIODevice::ReadOnly));
    return compressed.readAll();
}

// Outcome of one asynchronous download. finishes counts the end reports, so 0 means that none came
// in time and error then says nothing.
struct Download {
    QByteArray data;
    platform::Error error;
    int finishes = 0;
};

// The service is started once and shared by the tests of this suite, so files of one test are
// still there in the next. Each test therefore works below its own root folder and gets a new
// client from SetUp.
class RemoteServerDevServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        devServer.start();
    }
    static void TearDownTestSuite()
    {
        devServer.stop();
    }

    void SetUp() override
    {
        // A failed assertion here makes GoogleTest skip the test body, so tests do not run against
        // a service that failed to start.
        ASSERT_TRUE(devServer.error().isEmpty()) << qPrintable(devServer.error());
        // Faults and other hooks set by an earlier test would otherwise hit this one, since the
        // service is shared.
        ASSERT_TRUE(devServer->resetHooks());
        server = makeServer(devServer->userName(), devServer->password());
        // The test's name becomes its top folder, for example "/Jobs", which keeps the tests'
        // files apart on the shared service.
        root = QLatin1Char('/') + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Builds a client for the given account. It also replaces the fixture's parameters, so later
    // calls such as setServiceType or setToken act on the newest client.
    std::shared_ptr<QSSRemoteServer> makeServer(const QString& user, const QString& password,
                                                const QString& serviceType = QStringLiteral("qdisk"))
    {
        auto made = QSSRemoteServer::initWithAPIURL(devServer->baseUrl(), {}, {}, {}, {}, {});
        parameters = std::make_shared<TestParametersDelegate>(user, password, serviceType);
        made->setDelegate(parameters);
        // Must be set before the first request, or a retry pause would be waited out in real time.
        made->networkRequestManager().setClock(clock);
        return made;
    }

    QString at(const QString& relative) const { return root + relative; }

    // Sends the data as the transfer operation does: consecutive chunks, the last one ending the
    // file, an empty file as one empty last chunk. The version information of the last chunk
    // goes to *version.
    bool upload(const QString& path, const QByteArray& data, QVariantMap* version = nullptr,
                const QDateTime& mtime = kDate)
    {
        // The loop body runs before the condition is tested, so an empty file still sends its one
        // chunk. With 2051 bytes the chunks start at 0, 1024 and 2048, and the third holds 3
        // bytes.
        qint64 offset = 0;
        do {
            const QByteArray chunk = data.mid(offset, kChunkSize);
            // With 2048 bytes the chunk at 1024 already reaches the end (1024 + 1024 >= 2048), so
            // an exact multiple gets no extra empty chunk.
            const bool last = offset + chunk.size() >= data.size();
            QVariantMap fileInfo {{QSSFilePath, path}, {QSSOffset, quint64(offset)}, {QSSEOF, last}};
            if (last)
                fileInfo.insert(QSSMtime, mtime);
            QVariantMap info;
            // Success is the number of bytes taken, which is 0 for an empty chunk. Comparing with
            // the chunk's size tells that from the -1 of a failure.
            if (server->uploadChunk(chunk, fileInfo, &info) != chunk.size())
                return false;
            if (last && version)
                *version = info;
            offset += chunk.size();
        } while (offset < data.size());
        return true;
    }

    // Runs one asynchronous download to its end and returns what the recorder gathered. A timeout
    // is a non-fatal test failure, so a result is returned even then.
    Download download(const QString& path, bool isVersion = false)
    {
        auto recorder = std::make_shared<DownloadRecorder>();
        server->startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion(path, recorder, isVersion);
        EXPECT_TRUE(recorder->waitForFinish());
        // Connections are ended before the recorder is read, so a second end report would already
        // be in the count.
        server->networkRequestManager().cancelActiveConnections();
        const auto finishes = recorder->finishes();
        return {recorder->data(), finishes.isEmpty() ? platform::Error() : finishes.first().error, int(finishes.size())};
    }

    // Reads a file piece by piece, using the number of bytes received so far as the next offset.
    // With a chunk of 700, a 2051-byte file is read at offsets 0, 700 and 1400.
    QByteArray downloadInChunks(const QString& path, quint64 chunk)
    {
        QByteArray data;
        bool eof = false;
        while (!eof) {
            const QByteArray piece = server->downloadChunkForFile(path, quint64(data.size()), chunk, &eof);
            // An empty piece without the end flag is a failed call. Going on would ask for the
            // same offset again and could loop forever; the marker returned cannot equal pattern
            // data, which holds letters only.
            if (piece.isEmpty() && !eof)
                return "<failed>";
            data += piece;
        }
        return data;
    }

    // Drops the call's return value and hands back just the details, so use fileExistsAtPath where
    // existence itself is the question.
    QVariantMap existence(const QString& path)
    {
        QVariantMap info;
        server->fileExistsAtPathAdditionalInfo(path, &info);
        return info;
    }

    static QJsonArray requestsSeen()
    {
        return devServer->admin(QStringLiteral("requests"), {}, false).json().value("requests").toArray();
    }

    static inline SuiteServer devServer;
    // Members are destroyed in reverse order, so this object outlives the server, the parameters
    // and the clock declared after it.
    platform::testing::TemporaryHome home;
    std::shared_ptr<QVManualClock> clock = std::make_shared<QVManualClock>();
    std::shared_ptr<TestParametersDelegate> parameters;
    std::shared_ptr<QSSRemoteServer> server;
    QString root;
};

// ---- Upload and download -----------------------------------------------------------------------

TEST_F(RemoteServerDevServerTest, UploadsRoundTrip)
{
    struct Case {
        const char* name;
        qint64 size;
    };
    // The sizes are 0, 1, 2048 and 2051 bytes, which makes one, one, two and three chunks. The
    // file names also contain spaces, so the paths must survive URL encoding.
    for (const Case& c : {Case {"empty", 0}, Case {"one byte", 1}, Case {"exact multiple", 2 * kChunkSize},
                          Case {"remainder", 2 * kChunkSize + 3}}) {
        SCOPED_TRACE(c.name);
        const QString path = at(QStringLiteral("/%1 file.bin").arg(c.name));
        const QByteArray data = pattern(c.size);
        QVariantMap version;
        ASSERT_TRUE(upload(path, data, &version));

        EXPECT_EQ(version.value(kQSSVersionSizeKey).toLongLong(), c.size);
        // The path of a version is the file's path followed by '#' and an identifier; other tests
        // pass such paths back to the server.
        EXPECT_TRUE(version.value(kQSSVersionPathKey).toString().startsWith(path + '#'));
        const QVariantMap info = existence(path);
        EXPECT_EQ(info.value(QSSSize).toLongLong(), c.size);
        EXPECT_EQ(info.value(NSFileType), NSFileTypeRegular);
        EXPECT_EQ(info.value(NSFileModificationDate).toDateTime(), kDate);

        const Download whole = download(path);
        EXPECT_FALSE(whole.error) << qPrintable(whole.error.description());
        EXPECT_EQ(whole.data, data);
        // Pieces of 700 bytes do not line up with the 1024-byte upload chunks: 2048 bytes come
        // back as 700, 700 and 648.
        EXPECT_EQ(downloadInChunks(path, 700), data);
        EXPECT_EQ(server->md5WithFileAtPath(path), stringWithHexdigest(data));
        EXPECT_EQ(server->sha1WithFileAtPath(path),
                  QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()));
    }
}

TEST_F(RemoteServerDevServerTest, GzippedChunksAreStoredDecompressed)
{
    const QByteArray data = pattern(5000);
    const QByteArray compressed = gzipped(data);
    // The cut falls in the middle of the gzip stream, so neither half can be unpacked alone and
    // the service must join them first. Offsets and return values count compressed bytes; integer
    // division leaves any odd byte to the second half.
    const qint64 half = compressed.size() / 2;
    const QString path = at("/packed.txt");
    EXPECT_EQ(server->uploadGZippedChunk(compressed.left(half), {{QSSFilePath, path}, {QSSOffset, 0}}), half);
    EXPECT_EQ(server->uploadGZippedChunk(compressed.mid(half),
                                         {{QSSFilePath, path}, {QSSOffset, quint64(half)}, {QSSEOF, true}}),
              compressed.size() - half);
    EXPECT_EQ(download(path).data, data);
}

TEST_F(RemoteServerDevServerTest, AnAbortDropsThePartialUpload)
{
    const QString path = at("/partial.bin");
    ASSERT_TRUE(upload(path, "old content"));
    const QByteArray chunk = pattern(kChunkSize);
    // This chunk lacks the end flag, so the upload stays open and the old content remains the
    // current file.
    EXPECT_EQ(server->uploadChunk(chunk, {{QSSFilePath, path}, {QSSOffset, 0}}, nullptr), kChunkSize);
    // An abort carries no data, so success is 0, the size of the empty chunk.
    EXPECT_EQ(server->uploadChunk({}, {{QSSFilePath, path}, {QSSOffset, 0}, {QSSAbort, true}}, nullptr), 0);
    // The next chunk after an abort cannot continue the dropped upload.
    EXPECT_EQ(server->uploadChunk(chunk, {{QSSFilePath, path}, {QSSOffset, quint64(kChunkSize)}, {QSSEOF, true}}, nullptr), -1);
    EXPECT_EQ(download(path).data, "old content");

    // The same with a path that had no file before: after the abort nothing may exist there.
    const QString fresh = at("/never.bin");
    EXPECT_EQ(server->uploadChunk(chunk, {{QSSFilePath, fresh}, {QSSOffset, 0}}, nullptr), kChunkSize);
    EXPECT_EQ(server->uploadChunk({}, {{QSSFilePath, fresh}, {QSSOffset, 0}, {QSSAbort, true}}, nullptr), 0);
    EXPECT_FALSE(server->fileExistsAtPath(fresh));
}

// ---- Versions and deletion ---------------------------------------------------------------------

TEST_F(RemoteServerDevServerTest, VersionsAndDeleteTypes)
{
    const QString path = at("/versioned.txt");
    QList<QString> versions;
    for (const QByteArray content : {"one", "two", "three"}) {
        QVariantMap version;
        ASSERT_TRUE(upload(path, content, &version));
        versions << version.value(kQSSVersionPathKey).toString();
    }
    // The path of a version is downloaded with the version flag set, and still gives the first
    // content after two newer uploads.
    EXPECT_EQ(download(versions[0], true).data, "one");

    QVariantMap info;
    EXPECT_TRUE(server->deleteFileWithDeleteType(path, "last", {}, &info));
    // Removing the newest version makes the one before it current, and the reply names that one:
    // "three" goes, "two" is current again.
    EXPECT_EQ(info.value(kQSSVersionPathKey), versions[1]);
    EXPECT_EQ(download(path).data, "two");

    info.clear();
    // Here the list names the versions to remove. Only the oldest goes, so the current content
    // stays "two".
    EXPECT_TRUE(server->deleteFileWithDeleteType(path, "versions", {versions[0]}, &info));
    const Download gone = download(versions[0], true);
    EXPECT_TRUE(gone.data.isEmpty());
    EXPECT_TRUE(gone.error);
    EXPECT_EQ(download(path).data, "two");

    EXPECT_TRUE(server->deleteFileWithDeleteType(path, "all", {}, nullptr));
    EXPECT_FALSE(server->fileExistsAtPath(path));
    // With nothing left at the path, the same call now reports failure.
    EXPECT_FALSE(server->deleteFileWithDeleteType(path, "all", {}, nullptr));
}

TEST_F(RemoteServerDevServerTest, TrashRestoreAndContentDeletion)
{
    ASSERT_TRUE(upload(at("/dir/a.txt"), "a"));
    ASSERT_TRUE(upload(at("/dir/b.txt"), "b"));

    QString trashed;
    ASSERT_TRUE(server->trashFile(at("/dir/a.txt"), &trashed));
    // The trash lies outside the test's root and the service chooses the name there, so the path
    // handed back is the one to use afterwards.
    EXPECT_TRUE(trashed.startsWith("/Trash/"));
    EXPECT_FALSE(server->fileExistsAtPath(at("/dir/a.txt")));
    EXPECT_TRUE(server->fileExistsAtPath(trashed));

    QString restored;
    ASSERT_TRUE(server->restoreFile(trashed, &restored));
    EXPECT_EQ(restored, at("/dir/a.txt"));
    EXPECT_EQ(download(restored).data, "a");

    EXPECT_TRUE(server->deleteFile(at("/dir/*")));
    EXPECT_TRUE(server->fileExistsAtPath(at("/dir")));
    EXPECT_FALSE(server->fileExistsAtPath(at("/dir/b.txt")));

    // A failed call must leave the output string as it was, so a caller's earlier value survives.
    QString untouched = "untouched";
    EXPECT_FALSE(server->trashFile(at("/missing"), &untouched));
    EXPECT_EQ(untouched, "untouched");
}

TEST_F(RemoteServerDevServerTest, MarkAndUnmarkAsDeletedInBackup)
{
    const QString path = at("/kept.txt");
    ASSERT_TRUE(upload(path, "kept"));
    QVariantMap info;
    EXPECT_TRUE(server->markAsDeleted(path, &info));
    // The reported size is that of the marked content, the 4 bytes of "kept". Marking does not
    // remove the file, which is checked next.
    EXPECT_EQ(info.value(kQSSVersionSizeKey).toInt(), 4);
    EXPECT_TRUE(server->fileExistsAtPath(path));
    info.clear();
    EXPECT_TRUE(server->unmarkFromDelete(path, "/ignored", &info));
    EXPECT_TRUE(info.contains(kQSSVersionTimestampKey));
    EXPECT_TRUE(server->deleteFileWithDeleteType(path, "mark_as_deleted", {}, nullptr));
    EXPECT_FALSE(server->markAsDeleted(at("/missing"), nullptr));
}

// ---- Folders, names, attributes, links ---------------------------------------------------------

TEST_F(RemoteServerDevServerTest, FolderForms)
{
    // Fails because the parent folder does not exist yet. It has to come before the next call,
    // whose true flag creates the missing parents.
    EXPECT_FALSE(server->mkdir(at("/x/y"), false));
    EXPECT_TRUE(server->mkdir(at("/x/y"), true));
    EXPECT_EQ(existence(at("/x/y")).value(NSFileType), NSFileTypeDirectory);

    EXPECT_TRUE(server->createDirectoryAtPath(at("/dated"), true, {{NSFileModificationDate, kDate}}, nullptr));
    EXPECT_EQ(existence(at("/dated")).value(NSFileModificationDate).toDateTime(), kDate);

    EXPECT_TRUE(server->createDirectoriesAtPaths({at("/m/1"), at("/m/2"), at("/m/3/4")}, true, {}, nullptr));
    for (const QString& path : {at("/m/1"), at("/m/2"), at("/m/3/4")})
        EXPECT_TRUE(existence(path).value(QSSIsDirectory).toBool()) << qPrintable(path);
    // An empty list counts as success, so callers need no check of their own.
    EXPECT_TRUE(server->createDirectoriesAtPaths({}, true, {}, nullptr));
}

TEST_F(RemoteServerDevServerTest, RenameAndAttributes)
{
    ASSERT_TRUE(upload(at("/old name.txt"), "content"));
    // The new name holds spaces and an '&', which would split a form or query parameter if it were
    // not escaped.
    EXPECT_TRUE(server->moveItemAtPath(at("/old name.txt"), at("/new & name.txt")));
    EXPECT_FALSE(server->fileExistsAtPath(at("/old name.txt")));
    EXPECT_EQ(download(at("/new & name.txt")).data, "content");
    // The source was moved away above, so moving it again must fail.
    EXPECT_FALSE(server->moveItemAtPath(at("/old name.txt"), at("/elsewhere.txt")));

    // 1,600,000,000,500 ms is 1,600,000,000.5 s. The half second shows that fractions are kept,
    // and 0.5 is exact in binary, so the doubles can be compared for equality.
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(1'600'000'000'500);
    EXPECT_TRUE(server->setAttributesOfItemAtPath({{QSSMtime, first}}, at("/new & name.txt")));
    EXPECT_EQ(existence(at("/new & name.txt")).value(QSSMtime).toDouble(), 1'600'000'000.5);
    // The other date key sets the same modification time, as reading QSSMtime back shows.
    EXPECT_TRUE(server->setAttributesOfItemAtPathError({{NSFileModificationDate, kDate}}, at("/new & name.txt"), nullptr));
    EXPECT_EQ(existence(at("/new & name.txt")).value(QSSMtime).toDouble(), double(kDate.toSecsSinceEpoch()));
}

TEST_F(RemoteServerDevServerTest, ExistenceGoesToTheMainHost)
{
    // The test certificate names both; the other requests stay on the address of the URL.
    server->setMainAPIHost("localhost");
    ASSERT_TRUE(upload(at("/here.txt"), "x"));
    EXPECT_TRUE(server->fileExistsAtPath(at("/here.txt")));
    EXPECT_FALSE(server->fileExistsAtPath(at("/not here.txt")));
    // Sending existence checks to the main host must not change the host set in the request
    // manager.
    EXPECT_EQ(server->networkRequestManager().host(), "127.0.0.1");
}

TEST_F(RemoteServerDevServerTest, SymbolicLinks)
{
    // The target is relative, contains a space and was not created: the destination is kept as
    // text and need not exist.
    EXPECT_TRUE(server->createSymbolicLinkAtPath(at("/link"), "../target dir/file", {{NSFileModificationDate, kDate}}));
    EXPECT_EQ(server->destinationOfSymbolicLinkAtPath(at("/link")), "../target dir/file");
    const QVariantMap info = existence(at("/link"));
    EXPECT_EQ(info.value(NSFileType), NSFileTypeSymbolicLink);
    EXPECT_EQ(info.value(QSSSymlinkDestination), "../target dir/file");
    EXPECT_EQ(info.value(NSFileModificationDate).toDateTime(), kDate);

    ASSERT_TRUE(upload(at("/plain.txt"), "x"));
    // For a file that is not a link the destination is an empty string.
    EXPECT_TRUE(server->destinationOfSymbolicLinkAtPath(at("/plain.txt")).isEmpty());
}

TEST_F(RemoteServerDevServerTest, ChecksumsOfMissingFiles)
{
    // Must exist before the checksum call, so that the lines the call writes are captured.
    LogCapture log;
    EXPECT_TRUE(server->sha1WithFileAtPath(at("/nothing.txt")).isEmpty());
    EXPECT_TRUE(log.contains("File not in Cloud, Uploading it next " + at("/nothing.txt")));
    // The service's 500 for a file it does not hold is an answer, not a fault.
    EXPECT_FALSE(log.contains("StatusCode: 500"));
    EXPECT_FALSE(log.contains("Unexpected API response"));
    EXPECT_TRUE(server->md5WithFileAtPath(at("/nothing.txt")).isEmpty());
}

// ---- Jobs and the remote snapshot --------------------------------------------------------------

TEST_F(RemoteServerDevServerTest, Jobs)
{
    ASSERT_TRUE(server->mkdir(at("/job"), true));
    // Each entry of the parameter list gives the value first and the key second, so this sends
    // dirpath with the folder's path.
    EXPECT_TRUE(server->submitJob("snapshot_qdisk", server->parametersWithObjectsAndKeys(QSSParameterList {{at("/job"), "dirpath"}})));
    QVariant result;
    EXPECT_EQ(server->getJobStatus("snapshot_qdisk", &result), 2);
    EXPECT_FALSE(result.toString().isEmpty());
    // An unknown job name is already refused when the job is submitted.
    EXPECT_FALSE(server->submitJob("no_such_job", server->parametersWithObjectsAndKeys(QSSParameterList {})));
}

TEST_F(RemoteServerDevServerTest, RemoteSnapshotRoundTrip)
{
    ASSERT_TRUE(upload(at("/tree/a.txt"), pattern(300)));
    ASSERT_TRUE(upload(at("/tree/sub/b.txt"), pattern(5)));
    ASSERT_TRUE(server->createSymbolicLinkAtPath(at("/tree/link"), "a.txt", {}));

    for (const QString& serviceType : {QStringLiteral("qdisk"), QStringLiteral("qbackupd")}) {
        SCOPED_TRACE(qPrintable(serviceType));
        // The client built in SetUp is kept. Changing its delegate is enough, so both service
        // types are tested on the same tree.
        parameters->setServiceType(serviceType);
        const std::unique_ptr<DirSnapshot> snapshot = server->snapshotForPath("/", {});
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->attributesOfItemAtPath(at("/tree/a.txt")).value(NSFileSize).toLongLong(), 300);
        EXPECT_EQ(snapshot->attributesOfItemAtPath(at("/tree/a.txt")).value(NSFileModificationDate).toDateTime(), kDate);
        // No call created this folder; uploading a file below it did.
        EXPECT_EQ(snapshot->attributesOfItemAtPath(at("/tree/sub")).value(NSFileType), NSFileTypeDirectory);
        // The snapshot describes the link itself, not the file a.txt it points to.
        EXPECT_EQ(snapshot->attributesOfItemAtPath(at("/tree/link")).value(NSFileType), NSFileTypeSymbolicLink);
        // The snapshot starts at "/", so it also lists the trash, although this test puts nothing
        // there.
        EXPECT_TRUE(snapshot->nodeAtFullpath("/Trash"));
    }

    // A job the server cannot run (its folder is a file) gives nothing.
    parameters->setServiceType("qdisk");
    EXPECT_FALSE(server->snapshotForPath(at("/tree/a.txt"), {}));
}

// ---- Server faults -----------------------------------------------------------------------------

TEST_F(RemoteServerDevServerTest, FailedDownloadsLeaveNoContent)
{
    struct Case {
        const char* name;
        int faultStatus;  // 0: no fault, the file is simply missing
        int code;
    };
    // The two fault cases ask for this existing file, so any real content that slipped past the
    // error would be seen.
    ASSERT_TRUE(upload(at("/there.txt"), "real content"));
    for (const Case& c : {Case {"missing file", 0, kQSSServerDownloadErrorNotFound},
                          Case {"404", 404, kQSSServerDownloadErrorNotFound},
                          Case {"500", 500, kQSSServerDownloadErrorServerFailure}}) {
        SCOPED_TRACE(c.name);
        if (c.faultStatus) {
            ASSERT_TRUE(devServer->setFault("api/2/qss/download", c.faultStatus,
                                            QJsonObject {{"success", false}, {"body", QJsonObject {{"error", "No"}}}}));
        }
        const Download result = download(c.faultStatus ? at("/there.txt") : at("/absent.txt"));
        EXPECT_TRUE(result.data.isEmpty());
        // An error must be reported once, not once for the reply and again when the connection
        // ends.
        EXPECT_EQ(result.finishes, 1);
        EXPECT_EQ(result.error.domain, kQSSServerDownloadErrorDomain);
        EXPECT_EQ(result.error.code, c.code);
    }
    ASSERT_TRUE(devServer->setFault("api/2/qss/download_chunk", 500, QJsonObject {{"success", false}}));
    bool eof = false;
    EXPECT_TRUE(server->downloadChunkForFile(at("/there.txt"), 0, 100, &eof).isEmpty());
    // An empty piece with the end flag still false is how a caller tells a failed read from the
    // end of the file; downloadInChunks relies on it.
    EXPECT_FALSE(eof);
}

TEST_F(RemoteServerDevServerTest, CallsWaitOutMaintenance)
{
    ASSERT_TRUE(devServer->setMaintenance(true, 503));
    // Maintenance ends only from within the client's pause, so mkdir can succeed only by pausing
    // and trying again.
    clock->setSleepHook([](int) { devServer->setMaintenance(false); });
    EXPECT_TRUE(server->mkdir(at("/after maintenance"), true));
    // Exactly one pause of the default length: the first retry already finds the service back.
    EXPECT_EQ(clock->sleeps(), QList<double> {QSSRemoteServer::kDefaultMaintenanceRetryInterval});
    EXPECT_TRUE(server->fileExistsAtPath(at("/after maintenance")));
}

TEST_F(RemoteServerDevServerTest, AnUploadOverTheQuotaFails)
{
    // The account may hold 1000 bytes, so 2000 bytes are refused. The 500 bytes sent last still
    // fit, which shows that the refused upload was not counted.
    ASSERT_TRUE(devServer->addAccount("small", "small-password", 1000));
    server = makeServer("small", "small-password");
    EXPECT_EQ(server->uploadChunk(pattern(2000), {{QSSFilePath, "/big.bin"}, {QSSOffset, 0}, {QSSEOF, true}}, nullptr), -1);
    EXPECT_FALSE(server->fileExistsAtPath("/big.bin"));
    EXPECT_TRUE(upload("/small.bin", pattern(500)));
}

TEST_F(RemoteServerDevServerTest, WrongCredentialsFailEveryCall)
{
    server = makeServer(devServer->userName(), "wrong password");
    // Each kind of call reports the refusal in its own way: -1 for a chunk, false for a folder, an
    // error for a download.
    EXPECT_EQ(server->uploadChunk("x", {{QSSFilePath, "/x"}, {QSSOffset, 0}, {QSSEOF, true}}, nullptr), -1);
    EXPECT_FALSE(server->mkdir("/x", true));
    EXPECT_TRUE(download("/x").error);
}

// ---- Placement and logs ------------------------------------------------------------------------

TEST_F(RemoteServerDevServerTest, CredentialsTravelInTheBodyOrTheQueryAsTheServiceExpects)
{
    // These calls must succeed for the checks below to mean anything, since a path that was not
    // requested would also give an empty list of query keys.
    ASSERT_TRUE(upload(at("/p.txt"), "p"));
    ASSERT_TRUE(server->mkdir(at("/p"), true));
    ASSERT_TRUE(server->markAsDeleted(at("/p.txt"), nullptr));
    ASSERT_FALSE(download(at("/p.txt")).error);

    QMap<QString, QJsonObject> byPath;
    for (const QJsonValue& entry : requestsSeen())
        byPath.insert(entry.toObject().value("path").toString(), entry.toObject());
    const auto queryKeys = [&](const QString& path) {
        QStringList keys;
        for (const QJsonValue& key : byPath.value(path).value("query_keys").toArray())
            keys << key.toString();
        return keys;
    };
    // These calls carry data in the request or reply body and send the credentials in the query;
    // the two below must leave the query empty.
    for (const QString path : {"/api/2/qss/upload_chunk", "/api/2/qss/download"})
        EXPECT_TRUE(queryKeys(path).contains("password")) << qPrintable(path);
    for (const QString path : {"/api/1/qss/mkdir", "/api/2/qss/mark_as_deleted_in_backup"}) {
        EXPECT_TRUE(queryKeys(path).isEmpty()) << qPrintable(path);
        EXPECT_FALSE(byPath.value(path).value("authorization").toBool()) << qPrintable(path);
    }
    EXPECT_TRUE(byPath.value("/api/2/qss/mark_as_deleted_in_backup").value("content_type").toString().startsWith("application/json"));
}

TEST_F(RemoteServerDevServerTest, NoCredentialReachesTheLog)
{
    // Captures from the start, so lines written while the token is fetched are checked as well.
    LogCapture log;
    const QString token = QString::fromStdString(devServer->client()
                                                     .postForm("/api/1/client_account_info",
                                                               {{"username", devServer->userName().toStdString()},
                                                                {"password", devServer->password().toStdString()}})
                                                     .json()
                                                     .value("authentication_token")
                                                     .toString()
                                                     .toStdString());
    ASSERT_FALSE(token.isEmpty());

    // The first round signs in without a token, the second with the one fetched above, so both
    // forms of credentials are exercised.
    for (bool useToken : {false, true}) {
        parameters->setToken(useToken ? token : QString());
        server->setDebugLog(true);
        ASSERT_TRUE(upload(at("/logged.txt"), pattern(3000)));
        download(at("/logged.txt"));
        // Calls that fail are included on purpose, because error messages tend to quote the
        // request. Their results are ignored: just the log matters here.
        download(at("/missing.txt"));
        server->sha1WithFileAtPath(at("/missing.txt"));
        server->fileExistsAtPath(at("/logged.txt"));
        server->deleteFileWithDeleteType(at("/missing.txt"), "all", {}, nullptr);
        server->downloadChunkForFile(at("/missing.txt"), 0, 10, nullptr);
        server->snapshotForPath(at("/logged.txt"), {});
        ASSERT_TRUE(devServer->setFault("*", 500, QJsonObject {{"success", false}}, 3));
        server->mkdir(at("/fault"), true);
        server->uploadChunk("x", {{QSSFilePath, at("/fault.txt")}, {QSSOffset, 0}}, nullptr);
        // Clears what is left of the fault, or the upload at the start of the second round could
        // fail.
        ASSERT_TRUE(devServer->resetHooks());
    }
    const QStringList lines = log.captured();
    // Without any captured line the loop below would pass without checking anything.
    EXPECT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(devServer->password())) << qPrintable(line);
        EXPECT_FALSE(line.contains(token)) << qPrintable(line);
        EXPECT_FALSE(line.contains(TestParametersDelegate::kSecret)) << qPrintable(line);
        // Also catches a logged query string whose password is escaped and so would not match the
        // plain text above.
        EXPECT_FALSE(line.contains("password=")) << qPrintable(line);
    }
}

} // namespace
