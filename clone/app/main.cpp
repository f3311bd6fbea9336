// quarndrive-clone: the window through which a user clones one volume onto
// another, keeps clone tasks and schedules them. One runs per user.
#include "clone/app/AQVMainWindowController.h"
#include "clone/app/CloneAppInstance.h"
#include "clone/app/CloneServiceClient.h"
#include "clone/app/CloneStartup.h"
#include "clone/app/VolumeSource.h"
#include "interfaces/Notifications.h"
#include "platform/cli/StandardOptions.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"
#include "core/clonetasks/CloneTaskStore.h"

#include <QApplication>
#include <QMessageBox>

// Startup runs from the cheapest check to the most lasting effect: options, the single-instance
// check, the installation, and only then the task store and the window. Each early return
// therefore leaves the task store unopened.
int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{"quarndrive-clone",
        "QuarnDriveClone: clones one volume onto another, now or on a schedule.",
        "Started from the desktop's application menu; a second start shows the running window."};
    // Answered before QApplication is built, because that needs a display and these options should
    // work without one.
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quarndrive-clone"));
    QApplication::setApplicationDisplayName(QStringLiteral("QuarnDriveClone"));
    QApplication::setDesktopFileName(QStringLiteral("quarndrive-clone"));

    qvclone::app::CloneAppInstance instance;
    // A second start asks the first to show itself and ends with 0, before it touches the settings
    // or the installed parts.
    if (instance.begin() == qvclone::app::CloneAppInstance::Start::Second) {
        qvclone::app::CloneAppInstance::showFirst();
        return 0;
    }
    const qvclone::app::AQVResourcesInstaller installer(qvclone::app::AQVResourcesInstaller::installedPlaces());
    platform::SettingsDomain settings(qvclone::app::CloneStartup::kSettingsDomain);
    // The build number goes in and out through two callbacks, so the installation step needs no
    // settings object of its own. With no build stored yet, toLongLong gives 0.
    const auto outcome = qvclone::app::CloneStartup::installDaemons(
        installer, [&settings] { return settings.value(qvclone::app::CloneStartup::kBuildKey).toLongLong(); },
        [&settings](qint64 build) { settings.setValue(qvclone::app::CloneStartup::kBuildKey, build); });
    if (outcome == qvclone::app::CloneStartup::Outcome::RefusedRootParts) {
        QMessageBox::critical(nullptr, QStringLiteral("QuarnDriveClone"),
            QObject::tr("You can't start QuarnDriveClone without authorization"));
        return 0;
    }
    // Declared before the window that uses them, so they are destroyed after it.
    CloneTaskStore tasks;
    tasks.open();
    qvclone::app::SystemVolumeSource volumes;
    qvclone::app::CloneServiceClient service;
    qvclone::app::AQVMainWindowController window(tasks, volumes, service);
    // The window is the context object, so the connection ends with it.
    QObject::connect(&instance, &qvclone::app::CloneAppInstance::showRequested, &window, [&window]() {
        window.show();
        window.raise();
        window.activateWindow();
    });
    // The clone agent's "new task" menu item.
    platform::DistributedNotificationCenter::defaultCenter().addObserver(sharednotifications::kCloneCreateNewTask, QString(),
        [&window](const platform::Notification&) {
            // The window comes to the front before the task is added, because adding one may first
            // ask whether to save the edited task.
            QV_LOG("Received Create Task Notification");
            window.show();
            window.raise();
            window.activateWindow();
            window.onAddTask();
        });
    window.show();
    // A failure is only logged: the window still opens and works.
    if (!installer.startScheduler())
        QV_WARNING("The clone scheduler could not be started: scheduled tasks run only while it runs");
    installer.startAgentApp();
    return application.exec();
}
