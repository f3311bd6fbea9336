// QuarnDrive Vask: the tray application. It stays running in the desktop's
// tray (or as an ordinary window where the desktop has none) until the user
// quits it, the session ends, or it gets SIGINT or SIGTERM.
#include "app/coordinator/QVNeoLoginItems.h"
#include "app/coordinator/QVNeoResourcesInstaller.h"
#include "app/filemanager/FileManagerWindows.h"
#include "app/filemanager/SyncServiceRemoteFolders.h"
#include "app/menu/InterfaceTheme.h"
#include "app/space/SpaceCommandHandler.h"
#include "app/sync/QSyncConflictBusHandler.h"
#include "app/tray/SingleInstance.h"
#include "app/tray/TrayApplication.h"
#include "interfaces/SpaceCommandsBusAdaptor.h"
#include "interfaces/SpaceWindowsBusAdaptor.h"
#include "interfaces/SyncConflictsBusAdaptor.h"
#include "platform/bus/BusService.h"
#include "platform/cli/StandardOptions.h"
#include "platform/log/Log.h"
#include "platform/log/UncaughtException.h"
#include "platform/signals/QuitRequests.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    // Answered before the application object exists: it would reach the display,
    // the bus, the settings and the autostart entry.
    const platform::cli::ProgramDescription program{
        "quarndrive-vask", "QuarnDrive Vask: continuous cloud backup of your folders, from the desktop's tray.",
        "Started at login, or from the applications menu."};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuarnDrive Vask"));
    QApplication::setDesktopFileName(QStringLiteral("com.veltranic.QuarnDrive-Vask"));
    QApplication::setPalette(InterfaceTheme::legiblePalette(QApplication::palette()));
    // Closing the help window, or the main window at the tray, leaves the application running.
    QApplication::setQuitOnLastWindowClosed(false);

    platform::QuitRequests quitRequests;
    platform::log::installUncaughtExceptionHandler();

    // One application per user: a second start (the desktop's autostart while
    // the user already started it, a click on the menu entry) shows the
    // first one's window and ends before it touches settings or services.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::AnotherRuns) {
        const bool shown = SingleInstance::activateOther();
        platform::log::writePlain(shown ? QStringLiteral("QuarnDrive Vask is running already: its window is shown")
                                        : QStringLiteral("QuarnDrive Vask is running already but does not answer"));
        return shown ? 0 : 1;
    }

    QVNeoAppDelegateWindows::Dependencies dependencies;
    dependencies.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    dependencies.installer = &QVNeoResourcesInstaller::sharedInstance();
    QVNeoLoginItems loginItems(QApplication::applicationFilePath());
    dependencies.loginItems = &loginItems;
    TrayApplication tray(dependencies);
    QVNeoAppDelegateWindows& delegate = tray.delegate();
    QObject::connect(&instance, &SingleInstance::activated, &delegate, &QVNeoAppDelegateWindows::showOnRequest);
    QObject::connect(&delegate, &QVNeoAppDelegateWindows::webPageRequested, &delegate,
                     [](const QUrl& url) { QDesktopServices::openUrl(url); });
    // The requests print "Received quit signal." themselves.
    QObject::connect(&quitRequests, &platform::QuitRequests::quitRequested, &delegate,
                     [&delegate](const QString&) { delegate.quitProcedure(); });
    // The sync service's conflict questions are shown here while the application runs.
    QSyncConflictBusHandler conflictQuestions;
    SyncConflictsBusAdaptor conflictAdaptor(conflictQuestions);
    platform::BusService conflictBus(QString::fromLatin1(SyncConflictsProtocol::kBusName), &conflictAdaptor);
    if (const platform::Error error = conflictBus.start())
        QV_LOG("Conflict questions go to desktop notifications: %s", qPrintable(error.description()));
    // The file manager's file-space commands arrive here.
    SpaceCommandHandler spaceCommands(tray.spaceClient());
    SpaceCommandsBusAdaptor spaceAdaptor(spaceCommands);
    platform::BusService spaceBus(QString::fromLatin1(SpaceCommandsProtocol::kBusName), &spaceAdaptor);
    if (const platform::Error error = spaceBus.start())
        QV_LOG("The file manager's commands cannot be received: %s", qPrintable(error.description()));
    // The windows some of them need (share, remote-folder chooser) are shown here.
    SyncServiceRemoteFolders remoteFolders(tray.spaceClient());
    FileManagerWindows fileManagerWindows(tray.spaceClient(), spaceCommands, remoteFolders);
    SpaceWindowsBusAdaptor windowsAdaptor(fileManagerWindows);
    platform::BusService windowsBus(QString::fromLatin1(SpaceWindowsProtocol::kBusName), &windowsAdaptor);
    if (const platform::Error error = windowsBus.start())
        QV_LOG("The file manager's windows cannot be asked for: %s", qPrintable(error.description()));
    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    tray.close();
    return status;
}
