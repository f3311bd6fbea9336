// The window requests as the file manager's extension sends them, on the test
// bus: refused requests show nothing; the chooser's OK hands one checked
// command per item to the sync service; the share window sends only for an
// item of a sync folder. The sync service is scripted.
#include "app/browser/QSFileShareByEmailController.h"
#include "app/filemanager/FileManagerWindows.h"
#include "app/filemanager/QSFPJumpBar.h"
#include "app/filemanager/QSFPSavePanel.h"
#include "app/filemanager/tests/FakeRemoteFolders.h"
#include "app/space/QSyncClient.h"
#include "app/space/SpaceCommandHandler.h"
#include "app/space/tests/FakeSyncService.h"

#include "interfaces/SpaceWindowsBusAdaptor.h"
#include "platform/bus/tests/PeerCall.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/BusService.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>

namespace {

// Runs the whole chain in one process: a request over the bus reaches the adaptor, then the
// windows, the command handler and the client, and ends in the scripted service, whose calls() the
// tests compare. The remote folders answer at once, so a chooser has its root level without
// waiting.
class FileManagerWindowsTest : public ::testing::Test {
protected:
    FileManagerWindowsTest()
    {
        // "Sync" becomes the local side of a sync folder below; "Pictures" lies outside it, which
        // the share tests rely on.
        for (const char* folder : {"Sync/Docs", "Pictures/Trip"})
            QDir().mkpath(home.filePath(folder));
        // Opening for writing is enough to create an empty file; the temporary QFile closes it
        // again at once.
        for (const char* file : {"Sync/Docs/plan.txt", "Pictures/a.jpg", "Pictures/b.jpg"})
            QFile(home.filePath(file)).open(QIODevice::WriteOnly);
        // Maps the local "Sync" to the remote "/Work", so "Sync/Docs/plan.txt" has the remote path
        // "/Work/Docs/plan.txt".
        service->syncFolders = {{"/Work", home.filePath("Sync")}};
        // No folder here is called "Trip", so a sync of the local "Trip" has to offer a new one.
        folders.tree = {{"/", {"/Work", "/Photos"}}};
        QSyncClient::Options options;
        // Keeps a call that gets no answer from holding up a test for long.
        options.callTimeout = std::chrono::milliseconds(300);
        options.serviceName.clear();
        client = std::make_unique<QSyncClient>(service, options);
        commands = std::make_unique<SpaceCommandHandler>(*client, QStringList{home.path()});
        windows = std::make_unique<FileManagerWindows>(*client, *commands, folders, QStringList{home.path()});
        adaptor = std::make_unique<SpaceWindowsBusAdaptor>(*windows);
        bus = std::make_unique<platform::BusService>(QString::fromLatin1(SpaceWindowsProtocol::kBusName),
                                                     adaptor.get());
        EXPECT_FALSE(bus->start());
    }

    ~FileManagerWindowsTest() override
    {
        // Qt keeps connections by name, and connectToBus() with a known name returns the existing
        // one. Closing it here gives the next test a connection of its own.
        QDBusConnection::disconnectFromBus("file-manager");
    }

    // Sends the request as the extension does, from a connection of its own;
    // the error's message when it was refused, empty when it was taken.
    QString request(const QString& method, const QStringList& paths)
    {
        // The braces make the whole list one argument of the call, not one argument per path.
        const QDBusPendingCall pending = platform::testing::callAsPeer(
            fileManager, QString::fromLatin1(SpaceWindowsProtocol::kBusName), method, {paths});
        EXPECT_TRUE(pending.isFinished());
        return pending.isError() ? pending.error().message() : QString();
    }

    // The service's calls once `count` have come.
    QStringList serviceCalls(int count)
    {
        commands->waitForCommands();
        // Waits for at least `count` calls but returns all of them, so a surplus call also breaks
        // the caller's comparison. After a timeout the shorter list shows what did arrive.
        EXPECT_TRUE(platform::testing::waitUntil([&] { return service->calls().size() >= count; }));
        return service->calls();
    }

    // Needs an open chooser. Index path {0} is the entry of the file-space root, whose menu holds
    // the first level; null when no entry there has the title.
    QAction* rootFolder(const QString& title) const
    {
        QSFPJumpBar* bar = windows->chooser()->jumpBar();
        for (QAction* entry : bar->itemAtIndexPath({0})->menu()->actions()) {
            if (entry->text() == title)
                return entry;
        }
        return nullptr;
    }

    // The window may appear after the request has been answered, hence the wait. Null after a
    // timeout, so callers assert on it before use.
    QSFileShareByEmailController* shownShareWindow()
    {
        EXPECT_TRUE(platform::testing::waitUntil([&] { return windows->shareWindow() != nullptr; }));
        return windows->shareWindow();
    }

    platform::testing::TemporaryHome home;
    std::shared_ptr<FakeSyncService> service = std::make_shared<FakeSyncService>();
    FakeRemoteFolders folders;
    // From here on each object uses earlier ones by reference, so the order of declaration
    // matters: members are destroyed from the last to the first, the bus service before the
    // windows, and the client after both.
    std::unique_ptr<QSyncClient> client;
    std::unique_ptr<SpaceCommandHandler> commands;
    std::unique_ptr<FileManagerWindows> windows;
    std::unique_ptr<SpaceWindowsBusAdaptor> adaptor;
    std::unique_ptr<platform::BusService> bus;
    QDBusConnection fileManager = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
};

TEST_F(FileManagerWindowsTest, RefusedRequestsSayWhyAndShowNothing)
{
    // Method, paths and a part of the expected reason. The ".." path leads to an existing file, so
    // it is refused for its form; the valid a.jpg beside it does not save the request. "/etc"
    // exists too, and fails only for its place.
    const QList<std::tuple<QString, QStringList, QString>> cases = {
        {"copyToSpace", {}, "names no item"},
        {"copyToSpace", {"Pictures/a.jpg"}, "not a plain absolute local path"},
        {"moveToSpace", {home.filePath("Pictures/a.jpg"), home.filePath("Pictures/../Pictures/b.jpg")},
         "not a plain absolute local path"},
        {"copyToSpace", {home.filePath("Pictures/gone.jpg")}, "does not exist"},
        {"moveToSpace", {QStringLiteral("/etc")}, "outside the home and mount folders"},
        {"startSync", {home.filePath("Pictures/a.jpg")}, "Only a folder"},
        {"shareByEmail", {QStringLiteral("/etc/hostname")}, "outside the home and mount folders"},
    };
    for (const auto& [method, paths, reason] : cases)
        EXPECT_TRUE(request(method, paths).contains(reason)) << qPrintable(method + ' ' + paths.join(' '));
    EXPECT_EQ(windows->chooser(), nullptr);
    EXPECT_EQ(windows->shareWindow(), nullptr);
    // Checked after all the rows: not one of them got as far as the service.
    EXPECT_TRUE(service->calls().isEmpty());
}

TEST_F(FileManagerWindowsTest, CopyAndMoveSendEveryItemToTheChosenFolder)
{
    const QStringList pictures = {home.filePath("Pictures/a.jpg"), home.filePath("Pictures/b.jpg")};
    ASSERT_EQ(request("copyToSpace", pictures), "");
    QSFPSavePanel* chooser = windows->chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_FALSE(chooser->isSync());
    chooser->jumpBar()->selectItem(rootFolder("Photos"));
    chooser->accept();
    // Compared as a list, so the commands must also come in the order of the selection.
    EXPECT_EQ(serviceCalls(2), (QStringList{"copyLocalFile " + pictures[0] + " /Photos",
                                            "copyLocalFile " + pictures[1] + " /Photos"}));

    // With the two copy calls still recorded, serviceCalls(1) would be satisfied at once, since 2
    // >= 1, and would return before the move arrived.
    service->clearCalls();
    ASSERT_EQ(request("moveToSpace", pictures.mid(0, 1)), "");
    // The root itself may receive the items.
    windows->chooser()->accept();
    EXPECT_EQ(serviceCalls(1), QStringList{"moveLocalFile " + pictures[0] + " /"});
}

TEST_F(FileManagerWindowsTest, CancelSendsNothing)
{
    ASSERT_EQ(request("copyToSpace", {home.filePath("Pictures/a.jpg")}), "");
    windows->chooser()->reject();
    // Gives a command sent by mistake the time to reach the service before the check for none.
    commands->waitForCommands();
    EXPECT_TRUE(service->calls().isEmpty());
}

TEST_F(FileManagerWindowsTest, StartSyncKeepsTheFolderInSyncWithTheChosenOne)
{
    const QString trip = home.filePath("Pictures/Trip");
    // The file beside the folder does not get the request refused, and only the folder is synced:
    // exactly one addSyncPath is expected at the end.
    ASSERT_EQ(request("startSync", {trip, home.filePath("Pictures/a.jpg")}), "");
    QSFPSavePanel* chooser = windows->chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isSync());
    // No remote folder is named "Trip": the new one is offered and chosen.
    EXPECT_EQ(chooser->selectedPath(), "/Trip");
    chooser->accept();
    EXPECT_EQ(serviceCalls(1), QStringList{"addSyncPath /Trip " + trip});
}

TEST_F(FileManagerWindowsTest, ShareSendsTheItemsRemotePathToTheRecipients)
{
    // Scripts the service to report success, which the `shared` signal waited for below depends
    // on.
    service->shareSucceeds = true;
    ASSERT_EQ(request("shareByEmail", {home.filePath("Sync/Docs/plan.txt")}), "");
    QSFileShareByEmailController* window = shownShareWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->infoText(), "Share file 'plan.txt' with");
    EXPECT_FALSE(window->isOkEnabled());
    // A bare address and one with a display name; the service is to receive both as bare addresses
    // joined by a comma without a space.
    window->recipientsField()->setText(QStringLiteral("ana@example.org, Bo <bo@example.net>"));
    ASSERT_TRUE(window->isOkEnabled());
    QSignalSpy shared(window, &QSFileShareByEmailController::shared);
    window->okAction();
    // wait() counts only signals emitted after it begins, so this relies on the result coming
    // through the event loop after okAction() has returned.
    ASSERT_TRUE(shared.wait());
    EXPECT_EQ(service->calls(),
              QStringList{"sendSharingFileByEmail /Work/Docs/plan.txt file ana@example.org,bo@example.net"});
}

TEST_F(FileManagerWindowsTest, AnItemOutsideEverySyncFolderCannotBeShared)
{
    // The request itself is accepted, as the folder lies below the home; the window is what turns
    // the item down.
    ASSERT_EQ(request("shareByEmail", {home.filePath("Pictures/Trip")}), "");
    QSFileShareByEmailController* window = shownShareWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->infoText(), "Share folder 'Trip' with");
    window->recipientsField()->setText(QStringLiteral("ana@example.org"));
    // A valid recipient is filled in, so the disabled OK can only be due to the item.
    EXPECT_FALSE(window->isOkEnabled());
    EXPECT_TRUE(window->statusText().contains("not in a folder that syncs")) << qPrintable(window->statusText());
    // Called directly, past the disabled button: the action itself must refuse as well.
    window->okAction();
    EXPECT_TRUE(service->calls().isEmpty());
}

} // namespace
