/*
 * Captures the main window's space pane in three scenes, backed by a fake sync service and a real
 * client object. Each scene gets its own service, client, window and temporary folder, so nothing
 * carries over from one to the next. The pane is put into the window, asked to refresh once, and
 * the event loop runs until it reports that a status was applied or is missing. Only then is the
 * scene's own activity added and the picture written, so that the first poll does not arrive on
 * top of it.
 */
#include "app/screenshots/SpaceScreenshots.h"

#include "app/menu/MainPane.h"
#include "app/menu/PaneArea.h"
#include "app/menu/QVMenuNeoController.h"
#include "app/menu/QVNewPanelViewController.h"
#include "app/screenshots/FixtureState.h"
#include "app/screenshots/MenuScreenshots.h"
#include "app/space/QSyncClient.h"
#include "app/space/QVSpaceNeoController.h"
#include "app/space/QVSpaceNeoStatus.h"
#include "app/space/tests/FakeSyncService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int kLevelReady = QVSpaceNeoController::kFileManagerRefreshLevel;
constexpr int kWaitMs = 5000;
constexpr int kWaitStepMs = 5;

enum class Scene { Idle, Transferring, NoService };

// Runs the event loop until the condition holds (or a few seconds passed).
void settle(const std::function<bool()>& done)
{
    // The condition is tested before the first wait, so one that already holds costs nothing.
    // Running out of time is not reported; the caller goes on and captures whatever is there.
    const QDeadlineTimer deadline(kWaitMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(kWaitStepMs);
    }
}

// Wraps one transfer in the nested map that the pane's start and completion handlers are given. In
// this fixture direction 1 goes with local files being uploaded and 2 with a remote file coming
// down.
QVariantMap operation(const QString& path, int direction)
{
    return {{QStringLiteral("operation"),
             QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("type"), 1}, {QStringLiteral("direction"), direction}}}};
}

QVariantMap submitted(quint64 count, quint32 direction)
{
    return {{QStringLiteral("submit_operation"),
             QVariantMap{{QStringLiteral("count"), count}, {QStringLiteral("direction"), direction}}}};
}

// Plays a sync in progress by calling the pane's handlers directly: twelve operations submitted,
// nine in direction 1 and three in direction 2, then four started and two completed.
void transfer(QVSpaceNeoController& pane, FakeSyncService& service, const QTemporaryDir& files)
{
    pane.didSubmittedOperations(submitted(9, 1));
    pane.didSubmittedOperations(submitted(3, 2));
    const struct {
        const char* name;
        qint64 size;
    } uploads[] = {{"Quarterly report.pdf", 2'457'600}, {"Holiday 014.jpg", 5'872'025}, {"notes.md", 3'100}};
    for (const auto& upload : uploads) {
        // The file exists at its full size before its start is announced, so that a size looked up
        // on disk matches the fixture. resize() sets the length without any content being written
        // here.
        QFile file(files.filePath(QString::fromUtf8(upload.name)));
        if (file.open(QIODevice::WriteOnly))
            file.resize(upload.size);
        pane.didStartOperation(operation(file.fileName(), 1));
    }
    // The remote file has no local copy, so its type and size are placed in the fake service
    // before the operation starts.
    service.remoteInfo.insert(QStringLiteral("/Music/Concert.flac"),
                              QVariantMap{{QStringLiteral("NSFileType"), QStringLiteral("NSFileTypeRegular")},
                                          {QStringLiteral("NSFileSize"), 48'234'496}});
    pane.didStartOperation(operation(QStringLiteral("/Music/Concert.flac"), 2));
    pane.didCompletedOperation(operation(QStringLiteral("/done-1"), 1));
    pane.didCompletedOperation(operation(QStringLiteral("/done-2"), 1));
    // Four rows are the three uploads and the one download. The two completed paths were never
    // started, so they are not counted.
    settle([&] { return pane.liveTable()->model()->rowCount() == 4; });
}

} // namespace

void writeSpaceScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme, const SizeFormatter& formatSize)
{
    const QString suffix = QLatin1Char('-') + ScreenshotWriter::themeName(theme);
    const FixtureState account = fixtureStates().front();
    const std::pair<Scene, QString> scenes[] = {{Scene::Idle, QStringLiteral("idle")},
                                                {Scene::Transferring, QStringLiteral("transferring")},
                                                {Scene::NoService, QStringLiteral("no-service")}};
    for (const auto& [scene, name] : scenes) {
        // Removed with its files at the end of each round, after the picture has been written.
        QTemporaryDir files;
        auto service = std::make_shared<FakeSyncService>();
        service->syncFolders = {{QStringLiteral("/Documents"), QStringLiteral("/home/ann/Documents")},
                                {QStringLiteral("/Pictures"), QStringLiteral("/home/ann/Pictures")}};
        service->setStatus({{QStringLiteral("status"), scene == Scene::Transferring
                                                           ? QStringLiteral("syncStatusTransfer")
                                                           : QStringLiteral("syncStatusCompleted")}});
        QSyncClient::Options options;
        options.callTimeout = std::chrono::milliseconds(kWaitMs);
        options.serviceName.clear();
        QSyncClient client(service, options);
        client.connect();
        // Set only after connect(), so the client connects to a responsive service in each scene
        // and the silence begins with the later calls.
        service->silent = scene == Scene::NoService;

        QVSpaceNeoController::Dependencies dependencies;
        dependencies.client = &client;
        dependencies.startOperationLevel = [] { return kLevelReady; };
        dependencies.postRefresh = [](const QVariantMap&) {};
        dependencies.observeNotifications = false;
        auto window = screenshotMainWindow(account, formatSize);
        auto* pane = new QVSpaceNeoController(dependencies);
        // The pane has to be in the window before the menu click and showPane() bring that part
        // forward.
        window->paneArea()->setPane(MainPane::Space, pane);
        window->menuController()->menuClicked(window->menuController()->buttonSpace());
        window->paneArea()->showPane(MainPane::Space);
        window->show();
        // The first poll, then whatever the scene adds.
        bool answered = false;
        // Both outcomes end the wait, since the scene without a service is expected to report a
        // missing status. The connections are made before the refresh starts, so an answer given
        // straight away is not lost.
        QObject::connect(pane, &QVSpaceNeoController::statusApplied, [&] { answered = true; });
        QObject::connect(pane, &QVSpaceNeoController::statusMissing, [&] { answered = true; });
        pane->refreshInterfaceLoop();
        settle([&] { return answered; });
        // The scene without a service adds nothing here: its picture is the pane as the first poll
        // left it.
        if (scene == Scene::Transferring)
            transfer(*pane, *service, files);
        else if (scene == Scene::Idle)
            pane->onSyncVaskDConnectionDies();
        writer.write(QStringLiteral("space-") + name + suffix, window.get());
    }
}
