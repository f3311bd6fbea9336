// The file-space client against the real sync service program on the test
// bus and the stand-in service: a local folder copied into the file space,
// renamed and deleted (the stand-in shows each step), a copy into a synced
// folder, a preview fetched through the stand-in, and the service killed and
// started again while the client runs.
#include "app/space/QSNeoPreviewRequest.h"
#include "app/space/QVSpaceNeoController.h"
#include "app/space/SpaceCommandHandler.h"
#include "app/space/tests/SignedInSpace.h"

#include "interfaces/SpaceCommandsBusAdaptor.h"
#include "interfaces/SyncContract.h"
#include "platform/bus/tests/PeerCall.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/BusService.h"

#include "platform/bus/tests/EventLoopWait.h"
#include "platform/testsupport/ServiceBusPolling.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>

namespace {

using namespace syncbus;

// Upper bound for each waitUntil in these tests.
constexpr auto kFollowLimit = std::chrono::seconds(60);

// Each test runs signed in, with a service at rest. The sign-in, the client and the performer come
// from the base class; this class adds a temporary home folder and a record of the alerts shown.
class SpaceService : public SignedInSpace {
protected:
    void SetUp() override
    {
        // A fatal failure inside signIn would only return from signIn; the macro makes it end
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("space-client-computer"),
                                       [this](const QString& message) { m_alerts << message; }));
        // The connection is tried again at each check until the service also reports that syncing
        // is complete, so no test starts in the middle of earlier work.
        ASSERT_TRUE(platform::testing::waitUntil(
            [this] { return m_client->connect() && menuBarStatus() == qsyncstatus::syncStatusCompleted; },
            kFollowLimit));
    }

    // The sync folders are removed while the client is still signed in. The loop runs over the
    // separate list that keys() returns, so removing entries does not disturb it. TearDown also
    // runs after a failed assertion, so a broken test does not leave its folders behind.
    void TearDown() override
    {
        for (const QString& remote : m_client->allPathsInSync().keys())
            m_client->removeSyncPath(remote);
        signOut();
    }

    // A missing reply becomes an empty map and a missing entry an empty string, so this can be
    // polled before the service answers.
    QString menuBarStatus() { return m_client->getSyncStatusForMenuBar().value_or(QVariantMap()).value("status").toString(); }

    // Passing std::nullopt as contents waits for the file to be absent from the server.
    bool serverShows(const QString& remotePath, const std::optional<QByteArray>& contents) const
    {
        return platform::testing::waitUntil([&] { return serverContents(remotePath) == contents; }, kFollowLimit);
    }

    // The parent folders are made first because QFile does not create them. The file is closed,
    // and so written out, when the function returns. The check is an EXPECT because a function
    // that returns a value cannot use ASSERT.
    QString localFile(const QString& relative, const QByteArray& contents)
    {
        const QString path = m_home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    QTemporaryDir m_home;
    QStringList m_alerts;
};

TEST_F(SpaceService, CopiesAFolderInRenamesAndDeletesIt)
{
    localFile("Album/one.txt", "first");
    localFile("Album/inner/two.txt", "second");
    // The first argument is the destination folder and the copied folder keeps its own name, so
    // Album arrives as /Album.
    m_performer->copyItemsIntoSpace("/", m_home.filePath("Album"));
    EXPECT_TRUE(serverShows("/Album/one.txt", "first"));
    EXPECT_TRUE(serverShows("/Album/inner/two.txt", "second"));
    EXPECT_TRUE(QFileInfo::exists(m_home.filePath("Album/one.txt")));   // a copy: the original stays

    // The service's tree knows the folder before it is renamed.
    ASSERT_TRUE(platform::testing::waitUntil([&] { return m_client->remoteFileInfo("/Album").has_value(); }, kFollowLimit));
    m_performer->renameItem("/Album", "/Renamed");
    EXPECT_TRUE(serverShows("/Renamed/one.txt", "first"));
    // The old path has to vanish too; otherwise a copy under the new name would pass as a rename.
    EXPECT_TRUE(serverShows("/Album/one.txt", std::nullopt));

    // The deletion likewise waits until the service knows the folder by its new name.
    ASSERT_TRUE(platform::testing::waitUntil([&] { return m_client->remoteFileInfo("/Renamed").has_value(); }, kFollowLimit));
    m_performer->deleteItems("/Renamed", true);
    // The deleted folder moves to the trash with its tree intact: inner/two.txt, uploaded below
    // /Album, is now found below /Trash/Renamed.
    EXPECT_TRUE(serverShows("/Trash/Renamed/inner/two.txt", "second"));
    EXPECT_TRUE(serverShows("/Renamed/one.txt", std::nullopt));
}

TEST_F(SpaceService, CopiesIntoASyncedFolderInPlace)
{
    const QString synced = m_home.filePath("Synced");
    QDir().mkpath(synced);
    QSignalSpy changed(m_client.get(), &QSyncClient::syncPathsChanged);
    m_client->addSyncPath("/Synced", synced);
    // The copy below depends on this mapping, so the test waits until the client lists the folder.
    ASSERT_TRUE(platform::testing::waitUntil([&] { return m_client->allPathsInSync().contains("/Synced"); }, kFollowLimit));
    // Nothing named x exists there: the answer comes from the folder mapping, not from a file.
    EXPECT_TRUE(m_performer->isRemotePathSynced("/Synced/x"));
    localFile("Outside/report.txt", "report");
    m_performer->copyItemsIntoSpace("/Synced", m_home.filePath("Outside/report.txt"));
    // There is no wait here, so the local copy has to be finished when copyItemsIntoSpace returns.
    // Only the upload that follows takes time.
    EXPECT_TRUE(QFileInfo::exists(synced + "/report.txt"));
    EXPECT_TRUE(serverShows("/Synced/report.txt", "report"));
}

TEST_F(SpaceService, FetchesAPreviewThroughTheStandIn)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    upload("/Pics/p.png", png);
    // The returned callable takes a remote path and a date, and gives the reply body, or nothing
    // when the preview cannot be had.
    const auto request = QSNeoPreviewRequest::serviceRequest(*m_config);
    const auto body = request("/Pics/p.png", QDateTime::fromSecsSinceEpoch(1'600'000'000));
    ASSERT_TRUE(body);
    EXPECT_FALSE(QSNeoPreviewFetcher::decodeChecked(*body).isNull());
    EXPECT_FALSE(request("/Pics/missing.png", QDateTime()));
    // The credentials went in the body: no preview address names them.
    int previews = 0;
    for (const QJsonValue& value : s_server->admin("requests", {}, false).json().value("requests").toArray()) {
        const QJsonObject request = value.toObject();
        if (request.value("path").toString() != "/api/2/qss/get_image_preview")
            continue;
        ++previews;
        for (const QString key : {"auth_token", "password", "secret"})
            EXPECT_FALSE(request.value("query_keys").toArray().contains(key));
    }
    // Both calls above count, the one for the missing picture included. The exact number also
    // proves that the loop found requests to check.
    EXPECT_EQ(previews, 2);
}

TEST_F(SpaceService, AKilledServiceIsNoticedAndStartedAgain)
{
    // Both spies are in place before the kill, so no signal can slip by.
    QSignalSpy gone(m_client.get(), &QSyncClient::serviceGone);
    QSignalSpy unavailable(m_performer.get(), &QSNeoOperationPerformer::serviceUnavailable);
    const uint pid = servicePid();
    // A pid of 0 must stop the test here, because kill would then signal the whole process group,
    // this test included.
    ASSERT_NE(pid, 0u);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(gone.wait(20000));
    EXPECT_FALSE(m_client->isConnected());
    // The next call starts the service again through the bus.
    EXPECT_TRUE(platform::testing::waitUntil([&] { return m_client->getSyncStatus().has_value(); }, kFollowLimit));
    EXPECT_TRUE(m_client->isConnected());
    // A different pid shows that a new process answered. The restart also stays silent: the
    // performer reports no unavailable service and no alert is shown.
    EXPECT_NE(servicePid(), pid);
    EXPECT_EQ(unavailable.size(), 0);
    EXPECT_TRUE(m_alerts.isEmpty());
}

TEST_F(SpaceService, ACopyCommandFromTheFileManagerPutsAFolderOnTheServerWhileThePaneCounts)
{
    localFile("Holiday/beach.txt", "sand");
    localFile("Holiday/Day 2/shell.txt", "shell");
    // The adaptor refers to the handler and the bus service to the adaptor, so they are created in
    // this order and destroyed in reverse.
    SpaceCommandHandler handler(*m_client, {m_home.path()});
    SpaceCommandsBusAdaptor adaptor(handler);
    const QString name = QString::fromLatin1(SpaceCommandsProtocol::kBusName);
    platform::BusService bus(name, &adaptor);
    // A true result from start means failure.
    ASSERT_FALSE(bus.start());
    QVSpaceNeoController::Dependencies dependencies;
    dependencies.client = m_client.get();
    // The pane gets a fixed operation level and a refresh callback that does nothing, so the test
    // needs no real file manager.
    dependencies.startOperationLevel = [] { return QVSpaceNeoController::kFileManagerRefreshLevel; };
    dependencies.postRefresh = [](const QVariantMap&) {};
    QVSpaceNeoController pane(dependencies);
    QStringList counts;
    QObject::connect(&pane, &QVSpaceNeoController::countingChanged, [&](const QString& text) { counts << text; });

    // The file manager calls from a connection of its own.
    QDBusConnection fileManager = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
    // The command takes a single JSON string; %1 is replaced by the local path of the folder. The
    // reply has to be there already when callAsPeer returns.
    const QDBusPendingCall pending = platform::testing::callAsPeer(
        fileManager, name, QStringLiteral("kQFinderSyncDCopyToSpace"),
        {QStringLiteral(R"({"localPath":"%1","remotePath":"/"})").arg(m_home.filePath("Holiday"))});
    ASSERT_TRUE(pending.isFinished());
    EXPECT_FALSE(pending.isError()) << qPrintable(pending.error().message());

    EXPECT_TRUE(serverShows("/Holiday/beach.txt", "sand"));
    EXPECT_TRUE(serverShows("/Holiday/Day 2/shell.txt", "shell"));
    // The pane counted the uploads and came back to rest.
    ASSERT_TRUE(platform::testing::waitUntil([&] {
        // An empty text marks the end of counting. The first condition guards last() against an
        // empty list and also requires that the pane announced something.
        return !counts.isEmpty() && counts.last().isEmpty() && pane.state() == QVSpaceNeoController::State::Completed;
    }, kFollowLimit));
    EXPECT_TRUE(counts.first().contains(" of ")) << qPrintable(counts.join('|'));
    // A named connection stays registered until it is dropped by the same name.
    QDBusConnection::disconnectFromBus("file-manager");
}

} // namespace
