// The sync service program: started by the session bus when a client first
// calls "com.veltranic.QuarnDrive-Vask.qsync", it serves one service object,
// and so one engine, to every client until a client closes it.
#include "interfaces/QSyncXPCBusAdaptor.h"
#include "services/sync/QSyncConfig.h"
#include "services/sync/QVSyncClientSyncEngine.h"
#include "services/sync/SyncConflictAsker.h"
#include "services/sync/qsync_xpc.h"

#include "services/common/ServiceOperations.h"

#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/cli/StandardOptions.h"
#include "platform/log/Log.h"
#include "platform/log/UncaughtException.h"
#include "platform/paths/Paths.h"
#include "platform/usernotify/UserNotificationCenter.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{
        "qsync-xpc", "The QuarnDrive Vask sync service: keeps the cloud file space's folders in two-way sync.",
        "Started by the session bus on the first call to com.veltranic.QuarnDrive-Vask.qsync;\nnot meant to be run by hand."};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    serviceoperations::limitMallocArenas();
    platform::log::installUncaughtExceptionHandler();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qsync-xpc"));
    QSyncConfig& config = QSyncConfig::shared();
    platform::UserNotificationCenter userNotifications;

    qsync_xpc::Dependencies dependencies;
    dependencies.postDistributed = [](const QString& name, const QVariantMap& userInfo) {
        const platform::Error error =
            platform::DistributedNotificationCenter::defaultCenter().postNotification(name, QString(), userInfo);
        if (error)
            QV_LOG("%s could not be posted: %s", qPrintable(name), qPrintable(error.description()));
    };
    dependencies.exitProcess = [] {
        platform::DistributedNotificationCenter::defaultCenter().flush();
        QCoreApplication::exit(0);
    };
    dependencies.documentsFolder = platform::paths::documents();
    dependencies.showShareNotification = [&userNotifications](const QString& title, const QString& text) {
        userNotifications.deliver({title, text, {}});
    };
    dependencies.makeEngine = [](QSyncConfig& settings, QVSyncClientDelegate& delegate) -> std::unique_ptr<QSyncEngine> {
        return QVSyncClientSyncEngine::create(settings, delegate);
    };

    // Conflicts without a configured mode are put to the user (tray or desktop notification).
    SyncConflictAsker conflictAsker(userNotifications);
    dependencies.askConflict = [&conflictAsker](const QSyncConflictQuestion& question, std::function<void(qint32)> answer) {
        conflictAsker.ask(question, std::move(answer));
    };

    qsync_xpc service(config, std::move(dependencies));
    QSyncXPCBusAdaptor adaptor(service);
    // The start sequence runs beside the bus, so the service answers while it
    // starts, and is over before the service object goes; it may still be
    // waiting for a server that does not answer when the service ends.
    return serviceoperations::serveOnBus(QString::fromLatin1(qsync_xpcProtocol::kBusName), &adaptor,
                                         [&service] { service.prepareRemoteSnapshot(); },
                                         [&service] { service.cancelStartUpWaits(); },
                                         [&service] { service.endEngine(); });
}
