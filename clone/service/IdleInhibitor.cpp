/*
 * Takes logind's inhibitor lock with one blocking D-Bus call and holds it as an open file
 * descriptor. acquire stores the descriptor from the reply in lock_, and release, which acquire
 * also calls first, empties it.
 */
#include "clone/service/IdleInhibitor.h"

#include <QDBusMessage>
#include <QDBusReply>

#include <cstdio>

namespace qvclone::service {

const QString IdleInhibitor::kLogindService = QStringLiteral("org.freedesktop.login1");
const QString IdleInhibitor::kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString IdleInhibitor::kLogindInterface = QStringLiteral("org.freedesktop.login1.Manager");

namespace {

const QString kWhat = QStringLiteral("idle:sleep");
const QString kWho = QStringLiteral("QuarnClone");
const QString kMode = QStringLiteral("block");
constexpr int kCallLimitMs = 5000;

} // namespace

IdleInhibitor::IdleInhibitor(QDBusConnection bus)
    : bus_(std::move(bus))
{
}

bool IdleInhibitor::acquire(const QString& why)
{
    // An earlier lock goes before the new request, so at most one is held and a failed request
    // leaves none.
    release();
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindInterface,
        QStringLiteral("Inhibit"));
    call << kWhat << kWho << why << kMode;
    // The calling thread waits here, for at most 5 seconds; a missing logind comes back as an
    // invalid reply.
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus_.call(call, QDBus::Block, kCallLimitMs);
    if (!reply.isValid()) {
        std::fprintf(stderr, "No idle-sleep lock: %s\n", qPrintable(reply.error().message()));
        return false;
    }
    lock_ = reply.value();
    return lock_.isValid();
}

void IdleInhibitor::release()
{
    // The copy held by lock_ is the last one: dropping it ends the lock.
    lock_ = QDBusUnixFileDescriptor();
}

} // namespace qvclone::service
