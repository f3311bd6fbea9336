/*
 * Claims a session bus name so that one instance holds it, and turns calls reaching that instance
 * into the activated() signal. claim() must run first; its result tells the caller whether to
 * carry on or to hand over through activateOther(), which needs no claim of its own.
 */
#include "app/tray/SingleInstance.h"

#include "platform/log/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    // Set only when claim() returned First; the other outcomes leave nothing registered here.
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kObjectPath);
    bus.unregisterService(kBusName);
}

SingleInstance::Claim SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* busInterface = bus.interface();
    if (!bus.isConnected() || !busInterface)
        return Claim::NoBus;
    // The object first, so that whoever sees the name can call it at once.
    if (!bus.registerObject(kObjectPath, kInterface, this, QDBusConnection::ExportScriptableSlots))
        return Claim::NoBus;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = busInterface->registerService(
        kBusName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        return Claim::First;
    }
    // The name was not obtained, so the object is withdrawn too. A valid reply means another owner
    // holds the name; an invalid one means the call itself failed.
    bus.unregisterObject(kObjectPath);
    return reply.isValid() ? Claim::AnotherRuns : Claim::NoBus;
}

bool SingleInstance::activateOther(int limitMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kBusName, kObjectPath, kInterface, QStringLiteral("Activate"));
    // Activate takes one map, so an empty one is sent to match its signature.
    call << QVariantMap();
    // Blocks without running the event loop; an error or a timeout gives false.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, limitMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate(const QVariantMap&)
{
    QV_LOG("Another start asked for the main window");
    emit activated();
}

void SingleInstance::Open(const QStringList&, const QVariantMap&)
{
    emit activated();
}

void SingleInstance::ActivateAction(const QString&, const QVariantList&, const QVariantMap&)
{
    emit activated();
}
