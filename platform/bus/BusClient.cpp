/*
 * Sends method calls to one bus service, either waiting for the result or one way. Both paths
 * first convert the arguments in prepare, then get the shared connection, and drop it after a
 * transport failure so that the next call connects afresh. The mutex guards only the connection's
 * name and generation and is not held during a call, which lets calls from several threads
 * overlap. The generation number ties a failure to the connection it happened on.
 */
#include "platform/bus/BusClient.h"

#include "platform/bus/BusError.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/BusValues.h"
#include "platform/log/Log.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <atomic>
#include <utility>

namespace platform {

namespace {

// The bus library's timer may fire a little before the limit we measure.
constexpr qint64 kTimerSlackMs = 50;

// Every connection needs a name of its own within the process.
QString newConnectionName(const QString& serviceName)
{
    // Shared by all clients in the process, so two clients of one service, or one client that
    // reconnects, get names ending in different numbers, such as -1 and -2.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("qv-bus-client-%1-%2").arg(serviceName).arg(++counter);
}

} // namespace

BusClient::BusClient(QString serviceName, std::chrono::milliseconds callTimeout)
    : m_serviceName(std::move(serviceName)),
      m_path(busnames::objectPath(m_serviceName)),
      m_interface(busnames::interfaceName(m_serviceName)),
      m_errorName(busnames::errorName(m_serviceName)),
      m_callTimeout(callTimeout)
{
}

BusClient::~BusClient()
{
    QMutexLocker locker(&m_mutex);
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool BusClient::connection(QDBusConnection* connection, quint64* generation)
{
    QMutexLocker locker(&m_mutex);
    if (m_connectionName.isEmpty()) {
        m_connectionName = newConnectionName(m_serviceName);
        // Starts at 1 for the first connection, so the 0 that callers begin with never matches a
        // live one.
        ++m_generation;
    }
    *connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    *generation = m_generation;
    return connection->isConnected();
}

// Suppose two calls fail on generation 3. The first drops it and a later call opens generation 4;
// the second then still asks to drop 3, and the new connection is left alone.
void BusClient::dropConnection(quint64 generation)
{
    QMutexLocker locker(&m_mutex);
    // Another thread may have replaced the failed connection already.
    if (generation != m_generation || m_connectionName.isEmpty())
        return;
    // Calls still running on the old connection keep it alive until they end.
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_connectionName.clear();
}

Error BusClient::prepare(const QString& method, const QVariantList& arguments, QDBusMessage* message) const
{
    int badIndex = -1;
    const QVariantList busArguments = busvalues::toBus(arguments, &badIndex);
    if (badIndex >= 0) {
        // The index counts from 0 and the message from 1, so a bad first argument is reported as
        // "Argument 1".
        return buserror::make(buserror::InvalidArguments,
                              QStringLiteral("Argument %1 of %2 cannot be sent").arg(badIndex + 1).arg(method));
    }
    *message = QDBusMessage::createMethodCall(m_serviceName, m_path, m_interface, method);
    message->setArguments(busArguments);
    return {};
}

BusReply BusClient::call(const QString& method, const QVariantList& arguments)
{
    BusReply result;
    QDBusMessage message;
    result.error = prepare(method, arguments, &message);
    // QDBusConnection has no default constructor; this one only gives connection() something to
    // fill.
    QDBusConnection bus(QString{});
    quint64 generation = 0;
    if (!result.isOk()) {
        // Nothing was sent.
    } else if (!connection(&bus, &generation)) {
        result.error = buserror::make(buserror::NotConnected, bus.lastError().message());
    } else {
        // Measures the wait to tell a time-out from a service that went away. With a limit of
        // 15000 ms, a missing reply after 14950 ms or more counts as TimedOut, while one after 200
        // ms stays NoReply.
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = bus.call(message, QDBus::Block, int(m_callTimeout.count()));
        if (reply.type() == QDBusMessage::ReplyMessage)
            result.values = busvalues::fromBus(reply.arguments());
        else
            result.error = buserror::fromReply(reply, m_errorName);
        // The bus library reports its own time-out as "no reply" too.
        if (result.error.domain == QLatin1String(buserror::kDomain) && result.error.code == buserror::NoReply
            && clock.elapsed() + kTimerSlackMs >= m_callTimeout.count())
            result.error.code = buserror::TimedOut;
    }
    if (!result.isOk()) {
        QV_LOG("%s of %s failed: %s", qPrintable(method), qPrintable(m_serviceName),
               qPrintable(result.error.description()));
        // An error that the service itself returned leaves the connection in use; only a failed
        // transport is worth a new one.
        if (buserror::isTransportFailure(result.error))
            dropConnection(generation);
    }
    return result;
}

Error BusClient::send(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message;
    Error error = prepare(method, arguments, &message);
    if (!error.isNull())
        return error;
    QDBusConnection bus(QString{});
    quint64 generation = 0;
    // QDBusConnection::send marks a method call "no reply expected".
    if (!connection(&bus, &generation) || !bus.send(message)) {
        error = buserror::make(buserror::NotConnected, bus.lastError().message());
        QV_LOG("%s of %s not sent: %s", qPrintable(method), qPrintable(m_serviceName),
               qPrintable(error.description()));
        // Needs no check of the error kind, since this branch is reached only when connecting or
        // handing over the message failed.
        dropConnection(generation);
    }
    return error;
}

} // namespace platform
