// The clone scheduler "Cadencer": a per-user program without windows, run by
// the systemd user unit com.veltranic.Cadencer.service. Each second it starts
// the clone tasks whose time has come through the clone service.
#include "agents/clone-common/BusCloneService.h"
#include "agents/clone-common/CloneEvents.h"
#include "agents/clone-scheduler/ScheduleHandler.h"

#include "core/clonetasks/CloneTaskStore.h"
#include "interfaces/Notifications.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/cli/StandardOptions.h"
#include "platform/log/Log.h"
#include "platform/log/UncaughtException.h"
#include "platform/signals/QuitRequests.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <chrono>

namespace {

constexpr std::chrono::seconds kPass{1};
// udev's links by file-system UUID; where udev does not run they are missing,
// and the clone service, which reads the volumes itself, decides.
const QString kVolumesByUuid = QStringLiteral("/dev/disk/by-uuid");

// Looks the UUID up as a link name: "1234-ABCD" becomes /dev/disk/by-uuid/1234-ABCD.
ScheduleHandler::Volume volumeOf(const QString& uuid)
{
    // Without the folder no lookup can tell anything. Answering Missing here would make
    // startHead() drop each due task as having no volume.
    if (!QFileInfo(kVolumesByUuid).isDir())
        return ScheduleHandler::Volume::Unknown;
    // No link name holds a slash, and a path built from one could lead out of the folder to some
    // other file that exists.
    if (uuid.contains(u'/'))
        return ScheduleHandler::Volume::Missing;
    // exists() follows the link, so a link whose device is gone counts as missing.
    return QFileInfo::exists(QDir(kVolumesByUuid).filePath(uuid)) ? ScheduleHandler::Volume::Present
                                                                 : ScheduleHandler::Volume::Missing;
}

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{
        "Cadencer", "The QuarnClone scheduler: starts scheduled clone tasks through the clone service.",
        "Run by the systemd user unit com.veltranic.Cadencer.service; reads the clone tasks of this user."};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    platform::log::installUncaughtExceptionHandler();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cadencer"));
    // A quit request ends exec() below, so that main() returns in the normal way and its objects
    // are destroyed.
    platform::QuitRequests quitRequests;
    QObject::connect(&quitRequests, &platform::QuitRequests::quitRequested, &application,
                     [](const QString&) { QCoreApplication::quit(); });

    CloneTaskStore store;
    // Without the store there is nothing to schedule, so the program ends with a status that
    // systemd sees as a failure.
    if (!store.open())
        return 1;
    BusCloneService service;
    auto& notifications = platform::DistributedNotificationCenter::defaultCenter();
    // The values follow the order of the fields in Dependencies: store, service, clock, volume
    // lookup, announcement. The handler keeps the two pointers, so store and service have to be
    // declared before it.
    ScheduleHandler handler({&store, &service, [] { return QDateTime::currentDateTime(); }, volumeOf,
                             [&notifications](const QVariantMap& info) {
                                 // Posted under the name and object of a stopped event, so that a
                                 // listener such as the clone agent can handle it like one from
                                 // the service.
                                 notifications.postNotification(sharednotifications::kCloneStopped,
                                                                CloneEvents::kPostedObject, info);
                             }});
    CloneEvents events(QDBusConnection::systemBus(), notifications);
    QObject::connect(&events, &CloneEvents::started, &application, [&handler](const QVariantMap& i) { handler.cloneStarted(i); });
    QObject::connect(&events, &CloneEvents::completed, &application, [&handler](const QVariantMap& i) { handler.cloneCompleted(i); });
    QObject::connect(&events, &CloneEvents::stopped, &application, [&handler](const QVariantMap& i) { handler.cloneStopped(i); });
    // A failed clone is recorded like a stopped one: the flag is cleared and the next run set,
    // while the last run stays as it was.
    QObject::connect(&events, &CloneEvents::failed, &application, [&handler](const QVariantMap& i) { handler.cloneStopped(i); });

    QTimer pass;
    // Passes and clone events both run from this thread's event loop, so the handler's queue needs
    // no lock.
    QObject::connect(&pass, &QTimer::timeout, &application, [&handler] { handler.checkSchedules(); });
    // The first pass comes one interval after the start, once exec() runs, and not at once.
    pass.start(kPass);
    const int status = QCoreApplication::exec();
    QV_LOG("Started Scheduler Service!");
    return status;
}
