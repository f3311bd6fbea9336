// The backup service program: started by the session bus when a client
// first calls "com.veltranic.QuarnDrive-Vask.qbackup", it serves one service
// object to every client until a client closes it.
#include "interfaces/QBackupServiceName.h"
#include "interfaces/QBackupXPCBusAdaptor.h"
#include "services/backup/PathReport.h"
#include "services/backup/QNeoBackupDConfig.h"
#include "services/backup/QVSyncClientBackupEngine.h"
#include "services/backup/qbackup_xpc.h"
#include "services/common/ServiceOperations.h"

#include "core/history/BackupSet.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/cli/StandardOptions.h"
#include "platform/log/UncaughtException.h"
#include "platform/usernotify/UserNotificationCenter.h"

#include <QCoreApplication>

// Prepares the process, ties the service to its surroundings through a set of functions and hands
// control to serveOnBus(), whose result is the exit code. serveOnBus() gets three separate steps
// of the service's life: the start, the cancelling of start-up waits and the end of the engine.
int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{
        "qbackup-xpc", "The QuarnDrive Vask backup service: backs the chosen folders up continuously.",
        "Started by the session bus on the first call to com.veltranic.QuarnDrive-Vask.qbackup;\nnot meant to be run by hand."};
    // Answered before anything is set up, so such a call ends without an application object or a
    // configuration.
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    serviceoperations::limitMallocArenas();
    platform::log::installUncaughtExceptionHandler();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qbackup-xpc"));
    platform::UserNotificationCenter userNotifications;
    QNeoBackupDConfig& config = QNeoBackupDConfig::sharedConfig();

    qbackup_xpc::Dependencies dependencies;
    dependencies.postDistributed = serviceoperations::postDistributed;
    // Holds a reference to userNotifications, which is declared before the service and therefore
    // destroyed after it.
    dependencies.notifyUser = [&userNotifications](const QString& title, const QString& text) {
        userNotifications.deliver({title, text, {}});
    };
    dependencies.postPathReport = [&config](const QString& requestPath, const QStringList& paths) {
        postPathReport(config, requestPath, paths);
    };
    // The flush comes before the request to end. QCoreApplication::exit() makes the event loop
    // return instead of ending the process on the spot, so the objects in main() are still
    // destroyed in order.
    dependencies.exitProcess = [] {
        platform::DistributedNotificationCenter::defaultCenter().flush();
        QCoreApplication::exit(0);
    };
    dependencies.folders = standardexclusions::Folders::ofThisUser();
    // Runs later, inside startService(), which passes the service itself as the delegate. The
    // debug setting is read at that moment.
    dependencies.makeEngine = [](QNeoBackupDConfig& settings,
                                 QVSyncClientDelegate& delegate) -> std::unique_ptr<QBackupEngine> {
        return QVSyncClientBackupEngine::create(settings, delegate, settings.debugLog());
    };
    dependencies.lastBackupSetPath = [](const QString& path) -> std::optional<QString> {
        // After a failed session the next pass scans again.
        const BackupSetRef last = BackupSet::getLastSessionwithPath(path);
        return last && last->isComplete() ? std::optional<QString>(last->backupset_path()) : std::nullopt;
    };

    qbackup_xpc service(config, std::move(dependencies));
    // Declared after the service it refers to, so it is destroyed first.
    QBackupXPCBusAdaptor adaptor(service);
    // Start-up is over before the service object goes.
    return serviceoperations::serveOnBus(kQBackupServiceName, &adaptor, [&service] { service.startService(); },
                                         [&service] { service.cancelStartUpWaits(); },
                                         [&service] { service.endEngine(); });
}
