// End to end: the file manager asks, over the test bus as its extension
// does, to copy a file and a folder into the file space; the chooser lists
// the remote folders from the real sync service program; OK sends the copies
// through the tray application's command handler to the service, and they
// land on the stand-in service.
#include "app/filemanager/FileManagerWindows.h"
#include "app/filemanager/QSFPJumpBar.h"
#include "app/filemanager/QSFPSavePanel.h"
#include "app/filemanager/SyncServiceRemoteFolders.h"
#include "app/space/QSyncClient.h"
#include "app/space/SpaceCommandHandler.h"

#include "interfaces/SpaceWindowsBusAdaptor.h"
#include "interfaces/SyncContract.h"
#include "platform/bus/tests/PeerCall.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/BusService.h"
#include "services/sync/tests/ServiceSignIn.h"
#include "services/sync/tests/SyncServiceBus.h"

#include "devserver/testsupport/SuiteServer.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/paths/Paths.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/SavedSettingsDomain.h"
#include "platform/testsupport/ServiceBusPolling.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

namespace {

// Names the variable that carries the server's CA file to the services the bus starts. SetUp sets
// it and TearDownTestSuite empties it, so both must use this one name.
const QString kCAVariable = QStringLiteral("QV_EXTRA_CA_FILE");
const QString kComputer = QStringLiteral("file-manager-computer");
// Upper bound of each single wait, not of the test: the three copied files are waited for one
// after another, so their checks alone may take up to 180 seconds.
constexpr auto kLimit = std::chrono::seconds(60);

// One server serves the whole suite, while settings, sign-in, client and local home are made anew
// for each test. SetUp prepares everything the service reads before the first client call, and
// TearDown undoes it once the service has ended.
class FileManagerService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server.start(); }
    static void TearDownTestSuite()
    {
        // Services started for later suites would otherwise still be given the CA file of a server
        // that is gone.
        platform::testing::passToActivatedServices(kCAVariable, QString());
        s_server.stop();
    }

    void SetUp() override
    {
        // A start that failed in SetUpTestSuite shows up here. A fatal failure in SetUp skips the
        // test body, but TearDown still runs and must cope with a null m_client.
        ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
        // A service still running from before would keep the environment it was started with, so
        // the CA file passed on below would not reach it.
        ASSERT_TRUE(syncbus::serviceIsGone());
        // Comes before the sign-in, which changes the settings that TearDown puts back.
        m_saved.save();
        const QString url = s_server->baseUrl().toString();
        m_token = signInForTheServices(*s_server, m_domain, kComputer, [&](QVariantMap& settings) {
            settings.insert("QSyncVaskD", QVariantMap{{"qSyncVaskDUrl", url}});
        });
        ASSERT_FALSE(m_token.isEmpty());
        QDir(platform::paths::applicationSupport() + "/QuarnSync Vask").removeRecursively();
        ASSERT_TRUE(platform::testing::passToActivatedServices(kCAVariable, s_server->caFile()));
        // A folder the file space has before the service starts, for the chooser to list.
        const auto upload = server().postBytes("api/2/qss/upload_chunk",
            {{"filepath", "/Inbox/keep.txt"}, {"offset", "0"}, {"eof", "true"}, {"mtime", "1600000000"}}, "kept");
        // Without this folder the chooser would never list "Inbox", and the test would fail only
        // after the full limit, far from the cause.
        ASSERT_EQ(upload.status, 200) << upload.body;

        m_client = std::make_unique<QSyncClient>();
        // connect() is tried again on each round, and a status call without an answer counts as an
        // empty map, so a service still starting up prolongs the wait instead of failing it.
        ASSERT_TRUE(platform::testing::waitUntil([this] {
            return m_client->connect() && m_client->getSyncStatusForMenuBar().value_or(QVariantMap()).value("status") ==
                                              qsyncstatus::syncStatusCompleted;
        }, kLimit));
    }

    void TearDown() override
    {
        m_client.reset();
        QSyncXPCClient bus;
        syncbus::endService(bus);
        // Only after the service has ended, since a running one could write the folder again.
        QDir(platform::paths::applicationSupport() + "/QuarnSync Vask").removeRecursively();
        m_saved.restore();
    }

    // Needs m_token, so it is of use only after the sign-in in SetUp. Each call returns a new
    // client carrying the header.
    devserver::testing::HttpClient server() const
    {
        auto client = s_server->client();
        client.addHeader("Authorization: Bearer " + m_token.toStdString());
        return client;
    }

    bool serverShows(const QString& remotePath, const QByteArray& contents) const
    {
        // The copies arrive some time after the command is sent, so the download is repeated.
        // Status and exact bytes must both match; a file that exists with other contents does not
        // count yet.
        return platform::testing::waitUntil([&] {
            const auto reply = server().get("api/2/qss/download", devserver::testing::HttpParams{
                {"filepath", remotePath.toStdString()}});
            return reply.status == 200 && QByteArray::fromStdString(reply.body) == contents;
        }, kLimit);
    }

    static inline devserver::testing::SuiteServer s_server;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    // Built from m_domain, which therefore has to be declared before it.
    platform::testing::SavedSettingsDomain m_saved{m_domain};
    QTemporaryDir m_home;
    QString m_token;
    std::unique_ptr<QSyncClient> m_client;
};

TEST_F(FileManagerService, CopyToSpaceFromTheFileManagerLandsInTheChosenFolder)
{
    // The relative paths serve twice: below the local home, and below /Inbox on the server.
    // "Album/inner/two.txt" is expected at "/Inbox/Album/inner/two.txt", which proves that a
    // folder is copied with its subfolders.
    const QList<std::pair<QString, QByteArray>> files = {
        {"Report.txt", "quarterly"}, {"Album/one.txt", "first"}, {"Album/inner/two.txt", "second"}};
    for (const auto& [relative, contents] : files) {
        QDir().mkpath(QFileInfo(m_home.filePath(relative)).path());
        QFile file(m_home.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    const QString report = m_home.filePath("Report.txt");
    // These objects refer to the ones declared before them and go in reverse order. The destructor
    // of `folders` waits for its worker, which still uses *m_client; TearDown resets that client
    // later.
    SpaceCommandHandler commands(*m_client, {m_home.path()});
    SyncServiceRemoteFolders folders(*m_client);
    FileManagerWindows windows(*m_client, commands, folders, {m_home.path()});
    SpaceWindowsBusAdaptor adaptor(windows);
    const QString name = QString::fromLatin1(SpaceWindowsProtocol::kBusName);
    platform::BusService bus(name, &adaptor);
    ASSERT_FALSE(bus.start());

    // The extension's request: the selection's local paths, from a connection of its own.
    QDBusConnection fileManager = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
    // The adaptor that answers lives in this thread, so a blocking call would stop the event loop
    // that has to deliver the answer.
    const QDBusPendingCall pending = platform::testing::callAsPeer(
        fileManager, name, QStringLiteral("copyToSpace"), {QStringList{report, m_home.filePath("Album")}});
    ASSERT_TRUE(pending.isFinished());
    EXPECT_FALSE(pending.isError()) << qPrintable(pending.error().message());

    QSFPSavePanel* chooser = windows.chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->messageText(), "Do you want to archive selected files?");
    QAction* inbox = nullptr;
    ASSERT_TRUE(platform::testing::waitUntil([&] {
        // The level is read on a worker thread and delivered by a queued call, so the root's menu
        // is looked up afresh on each round until the entry is there.
        const QList<QAction*> entries = chooser->jumpBar()->itemAtIndexPath({0})->menu()->actions();
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [](const QAction* entry) { return entry->text() == "Inbox"; });
        inbox = found == entries.end() ? nullptr : *found;
        return inbox != nullptr;
    }, kLimit));
    // The text is only the folder's name; the entry's data holds the full remote path.
    EXPECT_EQ(inbox->data().toString(), "/Inbox");
    chooser->jumpBar()->selectItem(inbox);
    ASSERT_TRUE(chooser->isOkEnabled());
    chooser->accept();

    for (const auto& [relative, contents] : files)
        EXPECT_TRUE(serverShows("/Inbox/" + relative, contents)) << qPrintable(relative);
    // A copy: the originals stay.
    EXPECT_TRUE(QFile::exists(report));
    // No command may still be running when `commands` and the client it uses are destroyed.
    commands.waitForCommands();
    QDBusConnection::disconnectFromBus("file-manager");
}

} // namespace
