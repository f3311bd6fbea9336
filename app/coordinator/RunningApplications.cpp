/*
 * Resolves bus names to processes through the bus daemon and sends SIGTERM to those that belong to
 * the current user, stopping once the limit is reached.
 */
#include "app/coordinator/RunningApplications.h"

#include "platform/log/Log.h"

#include <QDBusConnectionInterface>

#include <signal.h>
#include <unistd.h>

int RunningApplications::terminate(const QStringList& busNames, int limit, const QDBusConnection& bus)
{
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon)
        return 0;
    int asked = 0;
    for (const QString& name : busNames) {
        if (asked >= limit)
            break;
        if (!daemon->isServiceRegistered(name).value())
            continue;
        const QDBusReply<uint> uid = daemon->serviceUid(name);
        const QDBusReply<uint> pid = daemon->servicePid(name);
        // A process id of 0 must not reach kill, which would then signal the caller's whole
        // process group.
        if (!uid.isValid() || !pid.isValid() || uid.value() != ::getuid() || pid.value() == 0) {
            QV_LOG("%s is left running: its process is not this user's or not known", qPrintable(name));
            continue;
        }
        // Counts signals sent, not processes that have ended.
        if (::kill(pid_t(pid.value()), SIGTERM) == 0)
            ++asked;
    }
    return asked;
}
