// The backup scheduler agent: a per-user program without windows that the
// tray application installs as the systemd user unit
// "com.veltranic.VaskScheduler.service". Once a minute it pauses or resumes
// the cloud backup by the user's schedule and starts scheduled local backups.
#include "agents/backup-scheduler/BackupHandler.h"
#include "agents/backup-scheduler/BusCloudBackupControl.h"
#include "agents/backup-scheduler/BusLocalBackupService.h"
#include "agents/backup-scheduler/ScheduleFileWatch.h"

#include "interfaces/Notifications.h"
#include "interfaces/QBackupServiceName.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/cli/StandardOptions.h"
#include "platform/log/Log.h"
#include "platform/log/UncaughtException.h"
#include "platform/signals/QuitRequests.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <chrono>

namespace {

// One tick a minute matches the minute resolution of the window rules.
constexpr std::chrono::seconds kTick{60};

} // namespace

// Everything the event loop uses lives on this stack until exec() returns, so the references
// captured by the lambdas stay valid while it runs. Locals are destroyed in reverse order: the
// timer and the watchers go before the handler they call.
int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{
        "VaskScheduler",
        "The QuarnDrive Vask backup scheduler: pauses and resumes the cloud backup by the user's schedule "
        "and starts scheduled local backups.",
        "Run by the systemd user unit com.veltranic.VaskScheduler.service, which the QuarnDrive Vask\n"
        "application installs; it reads the schedule the application's preferences save."};
    // When an option was answered, its exit code ends the program before the application object is
    // built.
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    platform::log::installUncaughtExceptionHandler();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VaskScheduler"));
    platform::QuitRequests quitRequests;
    QObject::connect(&quitRequests, &platform::QuitRequests::quitRequested, &application,
                     [](const QString&) { QCoreApplication::quit(); });

    auto& notifications = platform::DistributedNotificationCenter::defaultCenter();
    // Both services are declared before the handler, which keeps plain pointers to them and does
    // not own them.
    BusCloudBackupControl cloud(kQBackupServiceName);
    BusLocalBackupService local;
    const QString schedulePath = QRScheduleConfig::filePath();
    BackupHandler handler({[] { return QDateTime::currentDateTime(); }, &cloud, &local,
                           [&notifications](const QString& name) {
                               // A failed post is only logged. The handler does not learn of it
                               // and keeps the state that the service confirmed.
                               if (const platform::Error error =
                                       notifications.postNotification(name, sharednotifications::kSchedulerObject))
                                   QV_WARNING("Could not post %s: %s", qPrintable(name),
                                              qPrintable(error.description()));
                           },
                           schedulePath});

    notifications.addObserver(sharednotifications::kSchedulerSettingsChanged, QString(),
                              [&handler](const platform::Notification&) { handler.getSettings(); });
    ScheduleFileWatch fileWatch(schedulePath);
    // A second way to a reload beside the notification above. One save may trigger both, which
    // just loads the same settings twice.
    QObject::connect(&fileWatch, &ScheduleFileWatch::changed, &application, [&handler] { handler.getSettings(); });

    // A backup service that starts afresh holds no pause of ours.
    QDBusServiceWatcher serviceWatch(kQBackupServiceName, QDBusConnection::sessionBus(),
                                     QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(&serviceWatch, &QDBusServiceWatcher::serviceOwnerChanged, &application,
                     [&handler](const QString&, const QString&, const QString& newOwner) {
                         // An empty new owner means the service left the bus. The state is
                         // forgotten only when a new owner takes the name.
                         if (!newOwner.isEmpty())
                             handler.forgetCloudState();
                     });

    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &application, [&handler, &fileWatch] {
        // Checked before the decision: changed() runs getSettings() directly within this call, so
        // an edit that the folder watch did not report still counts for this very tick.
        fileWatch.check();
        handler.scheduleTimer();
    });
    // The first timeout comes a full minute after the start, so nothing is decided during startup.
    tick.start(kTick);
    return QCoreApplication::exec();
}
