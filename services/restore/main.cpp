// The restore service program: started by the session bus when the restore
// application first calls "com.veltranic.QuarnDrive-Vask.qrestore", it serves
// one service object, with one engine, to every client until a client closes it.
#include "interfaces/QRestoreServiceName.h"
#include "interfaces/QRestoreXPCBusAdaptor.h"
#include "services/common/ServiceOperations.h"
#include "services/restore/QNeoRestoreConfig.h"
#include "services/restore/QVSyncClientRestoreEngine.h"
#include "services/restore/qrestore_xpc.h"

#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/cli/StandardOptions.h"
#include "platform/log/UncaughtException.h"

#include <QCoreApplication>


int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{
        "qrestore-xpc", "The QuarnDrive Vask restore service: restores backed-up files and their versions.",
        "Started by the session bus on the first call to com.veltranic.QuarnDrive-Vask.qrestore;\nnot meant to be run by hand."};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    platform::log::installUncaughtExceptionHandler();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qrestore-xpc"));
    // The centre lives on the main thread; the engine's threads post through it.
    platform::DistributedNotificationCenter::defaultCenter();

    qrestore_xpc::Dependencies dependencies;
    dependencies.makeEngine = [](QNeoRestoreConfig& config,
                                 QVSyncClientDelegate& delegate) -> std::unique_ptr<QRestoreEngine> {
        return QVSyncClientRestoreEngine::create(config, delegate);
    };
    dependencies.postDistributed = serviceoperations::postDistributed;
    dependencies.exitProcess = [] {
        platform::DistributedNotificationCenter::defaultCenter().flush();
        QCoreApplication::exit(0);
    };

    qrestore_xpc service(QNeoRestoreConfig::shared(), std::move(dependencies));
    QRestoreXPCBusAdaptor adaptor(service);
    // Start-up is over before the service object goes.
    return serviceoperations::serveOnBus(kQRestoreServiceName, &adaptor, [&service] { service.startService(); },
                                         [&service] { service.cancelStartUpWaits(); },
                                         [&service] { service.endEngine(); });
}
