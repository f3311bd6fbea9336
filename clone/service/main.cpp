// The clone service program: started by systemd (or by the system bus on the
// first call to com.veltranic.mirrorhost), it serves clones to the users that
// polkit lets clone until it is told to quit.
#include "clone/service/AQVCloneD.h"
#include "clone/service/MirrorHostBusObject.h"
#include "clone/service/PolkitAuthority.h"
#include "interfaces/CloneServiceContract.h"
#include "platform/cli/StandardOptions.h"
#include "platform/log/Log.h"
#include "platform/power/IdleSleepInhibitor.h"
#include "platform/signals/QuitRequests.h"

#include "clone/helper/LinuxSystemOps.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstring>

namespace {

// Seen here only as the first argument: in "mirrorhost --helper /x -v" it is not at argv[1], so
// the version test in main passes it by.
constexpr const char* kVersionOption = "-v";
constexpr const char* kServiceVersion = "1.0";
constexpr const char* kHelperOption = "--helper";
// Where the service mounts volumes that are not mounted: systemd makes it
// (RuntimeDirectory) private to root.
constexpr const char* kMountBase = "/run/mirrorhost";

const platform::cli::ProgramDescription kProgram{"mirrorhost",
    "The QuarnDrive Vask clone service: clones one volume onto another for authorised users.",
    "Started by systemd as root; clients reach it on the system bus as com.veltranic.mirrorhost.\n"
    "  --helper PATH   the copy helper to run (default: the installed clone-helper)\n"
    "  -v              print the service's version"};

// The leading slash is needed because applicationDirPath() gives the folder without a trailing
// one.
constexpr const char* kHelperName = "/clone-helper";

// The copy helper is installed beside the service.
QString helperPath(int argc, char** argv)
{
    // The bound keeps argv[i + 1] inside the array. With "mirrorhost --helper /x" argc is 3, so i
    // = 1 passes and /x is returned; with "mirrorhost --helper" argc is 2, the loop never runs and
    // the installed helper is used. The first --helper wins if there are several.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], kHelperOption) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    // applicationDirPath() works only once a QCoreApplication exists, so main must construct the
    // application before it calls this.
    return QCoreApplication::applicationDirPath() + QLatin1String(kHelperName);
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the application and the bus connection are made, so asking for the version
    // needs neither a running bus nor root.
    if (argc >= 2 && std::strcmp(argv[1], kVersionOption) == 0) {
        std::printf("mirrorhost version: %s\n", kServiceVersion);
        return 0;
    }
    // An empty answer means that no standard option was given and the service should start;
    // otherwise the value is the exit status.
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, kProgram))
        return *answered;
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mirrorhost"));
    platform::QuitRequests quitRequests;
    QObject::connect(&quitRequests, &platform::QuitRequests::quitRequested, &application, [](const QString&) {
        platform::log::writePlain(QStringLiteral("Received quit signal."));
        QCoreApplication::quit();
    });

    QDBusConnection bus = QDBusConnection::systemBus();
    qvclone::service::PolkitAuthority authority(bus);
    qvclone::service::BusCloneSignals signalSink(bus);
    platform::IdleSleepInhibitor inhibitor(QStringLiteral("mirrorhost"), bus);
    qvclone::service::CloneTaskTools tools;
    tools.helperExecutable = helperPath(argc, argv);
    tools.mountBase = kMountBase;
    tools.runTool = [](const std::string& program, const std::vector<std::string>& arguments) {
        return qvclone::helper::LinuxSystemOps().runTool(program, arguments);
    };
    // The tools keep a bare pointer. The inhibitor is declared ahead of the service and so is
    // destroyed after it; keep that order.
    tools.inhibitor = &inhibitor;
    qvclone::service::AQVCloneD service(
        qvclone::service::VolumeList(qvclone::service::BlockDevices(qvclone::service::VolumeSources())), tools,
        signalSink);
    qvclone::service::MirrorHostBusObject object(service, authority);

    // The object is registered before the name, so a client that sees the name appear already
    // finds the object at its path. The tests short-circuit: without a connection nothing is
    // registered, and a name that cannot be had, for instance because another process owns it,
    // ends the program with status 1.
    if (!bus.isConnected() || !bus.registerVirtualObject(kCloneServicePath, &object)
        || !bus.registerService(kCloneServiceName)) {
        platform::log::writePlain(QStringLiteral("Unable to vend object %1").arg(kCloneServiceName));
        platform::log::writePlain(QStringLiteral("Quitting."));
        return 1;
    }
    platform::log::writePlain(QStringLiteral("Vended distributed backup object at %1").arg(kCloneServiceName));
    const int status = application.exec();
    // The event loop has ended, so a clone still under way would get no more attention from it; it
    // is stopped while the service, signal sink and bus are all still alive.
    if (service.isExecuting())
        service.stopClone();
    platform::log::writePlain(QStringLiteral("Quitting."));
    return status;
}
