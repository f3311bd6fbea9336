// QuarnDrive Vask: the tray application. It stays running in the desktop's
// tray (or as an ordinary window where the desktop has none) until the user
// quits it, the session ends, or it gets SIGINT or SIGTERM.
#include "app/account/QVAccountApi.h"
#include "app/coordinator/QVNeoAppDelegateWindows.h"
#include "app/coordinator/QVNeoLoginItems.h"
#include "app/coordinator/QVNeoResourcesInstaller.h"
#include "app/coordinator/TrayRemoteTaskServices.h"
#include "interfaces/QBackupXPCClient.h"
#include "platform/log/UncaughtException.h"
#include "platform/signals/QuitRequests.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSystemTrayIcon>

#include <chrono>
#include <memory>

namespace {
constexpr std::chrono::milliseconds kBackupCallTimeout{QVNeoAppDelegateWindows::kBackupCallTimeoutMs};
}

int main(int argc, char** argv)
{
    // The application object starts threads (display, bus); they must not
    // take SIGTERM or SIGINT, which the quit requests read.
    platform::QuitRequests::blockQuitSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuarnDrive Vask"));
    QApplication::setDesktopFileName(QStringLiteral("com.veltranic.QuarnDrive-Vask"));
    // Closing the help window, or the main window at the tray, leaves the application running.
    QApplication::setQuitOnLastWindowClosed(false);

    platform::QuitRequests quitRequests;
    platform::log::installUncaughtExceptionHandler();

    QVNeoAppDelegateWindows::Dependencies dependencies;
    dependencies.backupClient = std::make_shared<QBackupXPCClient>(
        QString::fromLatin1(QBackupXPCClient::kBusName), kBackupCallTimeout);
    dependencies.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    dependencies.installer = &QVNeoResourcesInstaller::sharedInstance();
    QVNeoLoginItems loginItems(QApplication::applicationFilePath());
    dependencies.loginItems = &loginItems;
    // The account side of the service API: the cloud-status poll and the
    // account calls of the start-up levels, with the server's remote tasks
    // answered through the shared backup service client.
    TrayRemoteTaskServices taskServices(dependencies.backupClient, {}, kBackupCallTimeout);
    QVNeoAppDelegateWindows* windows = nullptr;
    QVAccountApi::Dependencies accountDependencies;
    accountDependencies.data = dependencies.data;
    accountDependencies.services = &taskServices;
    // New account figures reach the account strip on the main thread.
    accountDependencies.accountInfoUpdated = [&windows] {
        if (windows)
            QMetaObject::invokeMethod(windows, [&windows] { windows->updateAccountInfo(); }, Qt::QueuedConnection);
    };
    auto accountApi = std::make_unique<QVAccountApi>(accountDependencies);
    dependencies.accountSteps = accountApi.get();
    QVNeoAppDelegateWindows delegate(dependencies);
    windows = &delegate;
    accountApi->attach(delegate.coordinator());
    QObject::connect(&delegate, &QVNeoAppDelegateWindows::webPageRequested, &delegate,
                     [](const QUrl& url) { QDesktopServices::openUrl(url); });
    // The requests print "Received quit signal." themselves.
    QObject::connect(&quitRequests, &platform::QuitRequests::quitRequested, &delegate,
                     [&delegate](const QString&) { delegate.quitProcedure(); });
    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    // Level work calls the account steps, and the account calls reach the
    // level machine: the level work ends first, then the account calls, then
    // the machine.
    delegate.coordinator().close();
    accountApi.reset();
    windows = nullptr;
    return status;
}
