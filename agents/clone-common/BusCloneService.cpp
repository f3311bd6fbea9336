/*
 * Turns each question to the clone service into a blocking D-Bus call and hands back an empty
 * optional when no proper reply comes. Both questions go through one helper, which also remembers
 * whether the last call was answered so that only changes are logged. The start request takes
 * another path: it is sent without waiting, so it neither reads nor updates that memory.
 */
#include "agents/clone-common/BusCloneService.h"

#include "interfaces/CloneServiceContract.h"
#include "platform/log/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace {

// A map arrives as a QDBusArgument when the call is made without a typed reply.
QVariantMap toMap(const QVariant& value)
{
    // Demarshalling needs the explicit cast here, because toMap() on a wrapped QDBusArgument would
    // not unpack it.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

BusCloneService::BusCloneService(const QDBusConnection& bus) : m_bus(bus) {}

std::optional<QVariant> BusCloneService::call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(kCloneServiceName, kCloneServicePath, kCloneServiceInterface, method);
    message.setArguments(arguments);
    // Blocks the calling thread until a reply, an error or the timeout. An error reply and a
    // timeout both count as unanswered.
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, int(kCallTimeout.count()));
    const bool answered = reply.type() == QDBusMessage::ReplyMessage;
    // Asked every second: a service that stays away is logged once, and its return once.
    if (!answered && m_reachable)
        QV_LOG("Unable to fetch shared backup object. Make sure %s is up and running (%s)",
               qPrintable(kCloneServiceName), qPrintable(reply.errorMessage()));
    else if (answered && !m_reachable)
        QV_LOG("%s answers again", qPrintable(kCloneServiceName));
    // Updated after the logging above, which compares this call with the previous one. The flag
    // starts true, so a first failure is logged and a first success is not.
    m_reachable = answered;
    if (!answered)
        return std::nullopt;
    // A reply without arguments gives an invalid QVariant inside a filled optional, which the
    // callers turn into false or an empty map.
    return reply.arguments().value(0);
}

std::optional<QVariantMap> BusCloneService::currentCloneInfo()
{
    const std::optional<QVariant> answer = call(QStringLiteral("currentCloneInfo"));
    return answer ? std::optional<QVariantMap>(toMap(*answer)) : std::nullopt;
}

std::optional<bool> BusCloneService::isExecuting()
{
    const std::optional<QVariant> answer = call(QStringLiteral("isExecuting"));
    return answer ? std::optional<bool>(answer->toBool()) : std::nullopt;
}

bool BusCloneService::startCloneWithOptions(const QVariantMap& options)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kCloneServiceName, kCloneServicePath,
                                                          kCloneServiceInterface, QStringLiteral("startCloneWithOptions"));
    message.setArguments({options});
    message.setAutoStartService(true);
    // True means only that the message was queued for sending; a refusal by the service is not
    // seen here.
    return m_bus.send(message);
}
