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
#include "core/util/FileUtilities.h"
#include "devserver/testsupport/SuiteServer.h"
#include "platform/testsupport/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using devserver::testing::SuiteServer;
using Op = QVSyncOperation;

constexpr qint32 kOverwrite = 1;
const QDateTime kFirstDate = QDateTime::fromSecsSinceEpoch(1'650'000'000, Qt::UTC);
const QDateTime kLaterDate = kFirstDate.addSecs(3600);

void writeFile(const QString& path, const QByteArray& content, const QDateTime& date = kFirstDate)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    ASSERT_TRUE(lutimesItemAtPath(path, date));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class DevServerSyncTest : public ::testing::Test {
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
        ASSERT_TRUE(devServer.error().isEmpty()) << qPrintable(devServer.error());
        ASSERT_TRUE(devServer->resetHooks());
        server = QSSRemoteServer::initWithAPIURL(devServer->baseUrl(), {}, {}, {}, {}, {});
        parameters = std::make_shared<TestParametersDelegate>(devServer->userName(), devServer->password());
        server->setDelegate(parameters);
        server->networkRequestManager().setClock(clock);
        remoteRoot = QLatin1Char('/') +
                     QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    void makeDelegate(bool backupMode)
    {
        delegate = std::make_unique<FakeSyncDelegate>(backupMode);
        delegate->root = folder.path();
    }

    Op::Ptr operation(qint32 type, qint32 direction, const QString& path, const QString& additionalPath)
    {
        auto created = Op::create(type, direction);
        created->setPath(path);
        created->setAdditionalPath(additionalPath);
        created->setPreferredConfilctReolutionMode(kOverwrite);
        return created;
    }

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
        QVariantMap info;
        if (!server->fileExistsAtPathAdditionalInfo(path, &info) || info.value(QSSIsDirectory).toBool())
            return "<missing>";
        QByteArray data;
        bool eof = false;
        while (!eof) {
            const QByteArray piece = server->downloadChunkForFile(path, quint64(data.size()), 1024, &eof);
            if (piece.isEmpty() && !eof)
                return "<failed>";
            data += piece;
        }
        return data;
    }

    QString local(const QString& relative) const { return folder.path() + relative; }

    static inline SuiteServer devServer;
    platform::testing::TemporaryHome home;
    QTemporaryDir folder;
    std::shared_ptr<QVManualClock> clock = std::make_shared<QVManualClock>();
    std::shared_ptr<TestParametersDelegate> parameters;
    std::shared_ptr<QSSRemoteServer> server;
    std::unique_ptr<FakeSyncDelegate> delegate;
    QString remoteRoot;
};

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
        const QString name = QStringLiteral("/%1.bin").arg(QString::fromLatin1(test.name).replace(' ', '_'));
        writeFile(local(name), test.content);
        if (test.faultsBeforeSuccess > 0) {
            ASSERT_TRUE(devServer->setFault("api/2/qss/upload_chunk", 504, {}, test.faultsBeforeSuccess));
        }
        {
            const std::lock_guard lock(delegate->mutex);
            delegate->progress.clear();
        }
        delegate->onProgress = [&](Op* reporting) {
            if (test.cancelAfterFirstChunk)
                reporting->cancel();
        };
        auto op = operation(Op::kTypeSync, Op::kDirectionUpload, local(name), remoteRoot + name);
        run(op);
        EXPECT_EQ(op->successful(), test.successful);
        EXPECT_EQ(delegate->progress, test.progress);
        EXPECT_EQ(remoteContent(remoteRoot + name), test.successful ? test.content : QByteArray("<missing>"));
    }
}

TEST_F(DevServerSyncTest, DownloadOfAMissingFileLeavesTheOldFileIntact)
{
    makeDelegate(false);
    const QString destination = local("/kept.txt");
    writeFile(destination, "old content");
    struct Case {
        const char* name;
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
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no download file left";
    }
}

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

    writeFile(local("/a.txt"), "second a, longer", kLaterDate);
    ASSERT_TRUE(QFile::remove(local("/gone.txt")));
    ASSERT_TRUE(QFile::rename(local("/old name.txt"), local("/new name.txt")));
    delegate->renames = {{local("/old name.txt"), local("/new name.txt")}};
    const auto second = operation(Op::kTypeSync, Op::kDirectionUpload, root, root);
    run(second);
    EXPECT_TRUE(second->successful());
    EXPECT_EQ(remoteContent(root + "/a.txt"), "second a, longer");
    EXPECT_EQ(remoteContent(root + "/new name.txt"), "renamed content");
    EXPECT_EQ(remoteContent(root + "/old name.txt"), "<missing>");
    EXPECT_EQ(delegate->submitted.mid(delegate->submitted.size() - 3),
              (QList<std::tuple<quint64, qint32, qint32>>{{1, 1, Op::kTypeDelete}, {1, 1, Op::kTypeSync},
                                                          {1, 1, Op::kTypeRename}}));

    // A deletion found by the scan is marked, so it can be undone.
    auto undelete = operation(Op::kTypeUndelete, Op::kDirectionDownload, root + "/gone.txt", root + "/gone.txt");
    run(undelete);
    EXPECT_TRUE(undelete->successful());
}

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
    second->setOptions({{QVOperationOptionsDeleteInTranfer, true}});
    run(second);
    EXPECT_EQ(remoteContent(remoteRoot + "/a.txt"), "second a");
    EXPECT_EQ(remoteContent(remoteRoot + "/sub/c.txt"), "in a folder");
    EXPECT_EQ(remoteContent(remoteRoot + "/sub/b.txt"), "<missing>");
    EXPECT_EQ(remoteContent(remoteRoot + "/gone.txt"), "<missing>") << "moved to the trash";

    QTemporaryDir other;
    delegate->root = other.path();
    run(operation(Op::kTypeSync, Op::kDirectionDownload, remoteRoot, other.path()));
    EXPECT_EQ(readFile(other.path() + "/a.txt"), "second a");
    EXPECT_EQ(readFile(other.path() + "/sub/c.txt"), "in a folder");
    EXPECT_FALSE(QFileInfo::exists(other.path() + "/gone.txt"));
}

} // namespace
