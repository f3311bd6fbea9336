#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QMap>
#include <QThread>

#include <chrono>
#include <functional>

// For tests that drive service programs over the test bus: waiting with the
// event loop running, and the environment of the services the bus starts.
namespace platform::testing {

// Between two looks at a condition that another process makes true.
constexpr auto kServicePollInterval = std::chrono::milliseconds(100);

// Polls with the event loop running (bus replies and notifications arrive
// through it) until the condition holds or the limit passes; true when it holds.
inline bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                      std::chrono::milliseconds interval = kServicePollInterval)
{
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(interval.count());
    }
    return true;
}

// A service started by the bus gets the bus daemon's environment, not ours.
inline bool passToActivatedServices(const QString& name, const QString& value)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(QMap<QString, QString>{{name, value}});
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

} // namespace platform::testing
