/*
 * Keeps the application to one instance through ownership of a session bus name. begin tries to
 * take the name; a start that gets Second can call showFirst, whose Activate call surfaces in the
 * owner as showRequested.
 */
#include "clone/app/CloneAppInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace qvclone::app {

CloneAppInstance::Start CloneAppInstance::begin()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Start::WithoutBus;
    // Without queueing, a later start gets its answer at once instead of waiting to inherit the
    // name, and the owner cannot be replaced.
    const auto answer = bus.interface()->registerService(kBusName, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (answer.value() != QDBusConnectionInterface::ServiceRegistered)
        return Start::Second;
    bus.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots);
    return Start::First;
}

bool CloneAppInstance::showFirst()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kBusName, kObjectPath,
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    call << QVariantMap();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kShowLimitMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void CloneAppInstance::Activate(const QVariantMap&)
{
    emit showRequested();
}

} // namespace qvclone::app
