// QuarnRestore: gets backed-up files back, through the restore service. One
// runs per user; a second start shows the first one's window.
#include "platform/cli/StandardOptions.h"
#include "restore/QNeoRestoreClient.h"
#include "restore/QRBackupSharedConfig.h"
#include "restore/QRNeoAppDelegate.h"
#include "restore/QRSingleInstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Answered before the application object exists: it would reach the display and the bus.
    const platform::cli::ProgramDescription program{
        "quarndrive-vask-restore",
        "QuarnRestore: browse the QuarnDrive Vask backup, restore files from it and delete backed-up files.",
        "Started from the QuarnDrive Vask tray application or the applications menu."};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuarnRestore"));
    QApplication::setApplicationVersion(QStringLiteral(QV_RESTORE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.veltranic.QuarnDrive-Vask.QuarnRestore"));

    QRSingleInstance instance;
    if (!instance.claim())
        return 0;

    QRNeoAppDelegate delegate(QNeoRestoreClient::shared(), []() -> QRBackupSharedConfig& {
        return QRBackupSharedConfig::shared();
    });
    QObject::connect(&instance, &QRSingleInstance::activationRequested, &delegate, &QRNeoAppDelegate::raiseWindow);
    delegate.window().show();
    delegate.start();
    return application.exec();
}
