#pragma once

#include "platform/error/Error.h"

class QDBusError;
class QDBusMessage;

// Errors of the service bus. A service's own failure (a platform::Error the
// service object reports for a call) crosses the bus whole: the error reply
// carries its message, domain and code, and the caller gets the same Error
// back. Failures of the transport itself come back in the domain below.
namespace platform::buserror {

inline constexpr char kDomain[] = "platform.bus";

enum Code {
    NotConnected = 1,   // no session bus
    ServiceUnknown,     // no such service and none can be started
    TimedOut,           // no reply within the call's time limit
    NoReply,            // the service went away without replying
    AccessDenied,       // the service refused the caller
    UnknownMethod,      // no such method (or wrong number of arguments)
    InvalidArguments,   // an argument of the wrong type, or one that cannot be sent
    Failed,             // any other failure of the bus
};

Error make(Code code, const QString& message);
// The Error an error reply stands for: the service's own when the reply
// carries one under the service's error name, otherwise a bus error.
Error fromReply(const QDBusMessage& reply, const QString& serviceErrorName);
// The error reply to `call` that carries `error` under the service's error name.
QDBusMessage toReply(const QDBusMessage& call, const QString& serviceErrorName, const Error& error);
// True for failures after which the client drops its connection and makes a
// new one on the next call.
bool isTransportFailure(const Error& error);

} // namespace platform::buserror
