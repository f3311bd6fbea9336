#pragma once

#include "platform/bus/BusNames.h"
#include "platform/bus/tests/EventLoopWait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantList>

namespace platform::testing {

// Calls a method of one of our bus names from the given connection (a peer of
// its own, as another program would call) and runs the event loop until the
// answer comes or the wait's limit passes.
inline QDBusPendingCall callAsPeer(QDBusConnection& peer, const QString& busName, const QString& method,
                                   const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(busName, platform::busnames::objectPath(busName),
                                                          platform::busnames::interfaceName(busName), method);
    message.setArguments(arguments);
    QDBusPendingCall pending = peer.asyncCall(message);
    waitUntil([&] { return pending.isFinished(); });
    return pending;
}

} // namespace platform::testing
