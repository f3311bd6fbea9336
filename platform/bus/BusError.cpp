#include "platform/bus/BusError.h"

#include <QDBusError>
#include <QDBusMessage>

namespace platform::buserror {

namespace {

// Positions of the service error's parts in an error reply's arguments; the
// message comes first so that other D-Bus tools show it as the error text.
enum ReplyArgument { kMessageArgument, kDomainArgument, kCodeArgument, kReplyArgumentCount };

const char kSpawnErrorPrefix[] = "org.freedesktop.DBus.Error.Spawn.";

Code codeFor(QDBusError::ErrorType type)
{
    switch (type) {
    case QDBusError::ServiceUnknown:
        return ServiceUnknown;
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return TimedOut;
    case QDBusError::NoReply:
        return NoReply;
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
        return NotConnected;
    case QDBusError::AccessDenied:
        return AccessDenied;
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
        return UnknownMethod;
    case QDBusError::InvalidArgs:
    case QDBusError::InvalidSignature:
        return InvalidArguments;
    default:
        return Failed;
    }
}

} // namespace

Error make(Code code, const QString& message)
{
    return Error(QString::fromLatin1(kDomain), code, message);
}

Error fromReply(const QDBusMessage& reply, const QString& serviceErrorName)
{
    const QVariantList arguments = reply.arguments();
    if (reply.errorName() == serviceErrorName && arguments.size() >= kReplyArgumentCount) {
        return Error(arguments[kDomainArgument].toString(), arguments[kCodeArgument].toInt(),
                     arguments[kMessageArgument].toString());
    }
    const QDBusError error(reply);
    // A program that could not be started by activation is as good as unknown.
    const Code code = error.name().startsWith(QLatin1String(kSpawnErrorPrefix)) ? ServiceUnknown
                                                                                : codeFor(error.type());
    return make(code, error.name() + QStringLiteral(": ") + error.message());
}

QDBusMessage toReply(const QDBusMessage& call, const QString& serviceErrorName, const Error& error)
{
    // Qt DBus puts the message first itself.
    QDBusMessage reply = call.createErrorReply(serviceErrorName, error.message);
    reply.setArguments({error.domain, error.code});
    return reply;
}

bool isTransportFailure(const Error& error)
{
    if (error.domain != QLatin1String(kDomain))
        return false;
    switch (error.code) {
    case AccessDenied:
    case UnknownMethod:
    case InvalidArguments:
        return false;
    default:
        return true;
    }
}

} // namespace platform::buserror
