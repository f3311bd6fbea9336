/*
 * Publishes one object on a bus connection and then claims the service name for it. start()
 * registers the dispatcher at the path derived from the name, takes the name and starts a timer.
 * On each tick checkConnection() looks at the connection and, once it is gone, ends the started
 * state and signals the loss. m_started ties these together: it is set only after both
 * registrations succeed, and stop() does nothing without it.
 */
#include "platform/bus/BusService.h"

#include "platform/bus/BusError.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/BusObjectDispatcher.h"
#include "platform/log/Log.h"

#include <QDBusConnectionInterface>
#include <QTimer>

#include <utility>

namespace platform {

namespace {

// How often a started service looks whether its bus connection is still
// there. Qt reports no disconnection, and libdbus notices it only when it
// next reads, which an idle service does on this check.
constexpr std::chrono::seconds kConnectionCheckInterval{2};

} // namespace

BusService::BusService(QString serviceName, QObject* exported, const QDBusConnection& connection,
                       QObject* parent)
    : QObject(parent),
      m_serviceName(std::move(serviceName)),
      m_connection(connection),
      m_dispatcher(new BusObjectDispatcher(exported, m_serviceName, this)),
      m_connectionCheck(new QTimer(this))
{
    m_connectionCheck->setInterval(kConnectionCheckInterval);
    connect(m_connectionCheck, &QTimer::timeout, this, &BusService::checkConnection);
}

BusService::~BusService()
{
    // Runs while the dispatcher, a child of this object, still exists; the QObject base destructor
    // deletes it only afterwards, so the path is given up first.
    stop();
}

Error BusService::start()
{
    // A repeated start succeeds without touching the bus; registering the path a second time would
    // fail as taken.
    if (m_started)
        return {};
    if (!m_connection.isConnected())
        return buserror::make(buserror::NotConnected, QStringLiteral("No session bus"));
    const QString path = busnames::objectPath(m_serviceName);
    if (!m_connection.registerVirtualObject(path, m_dispatcher, QDBusConnection::SingleNode))
        return buserror::make(buserror::Failed, QStringLiteral("Object path %1 is taken").arg(path));

    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_connection.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    // A name held elsewhere comes back as a valid reply with another value, because queueing is
    // refused; an invalid reply is an error of the call itself. Both undo the path registration,
    // so start() can be tried again.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_connection.unregisterObject(path);
        const QString text = reply.isValid() ? QStringLiteral("%1 is owned by another process").arg(m_serviceName)
                                             : reply.error().message();
        QV_LOG("cannot serve %s: %s", qPrintable(m_serviceName), qPrintable(text));
        return buserror::make(buserror::Failed, text);
    }
    m_started = true;
    m_connectionCheck->start();
    QV_LOG("serving %s", qPrintable(m_serviceName));
    return {};
}

void BusService::checkConnection()
{
    if (m_connection.isConnected())
        return;
    m_connectionCheck->stop();
    // Cleared before the signal, so a stop() called from a connected slot, or the destructor
    // later, returns without using the dead connection.
    m_started = false;
    QV_LOG("the bus connection of %s has gone", qPrintable(m_serviceName));
    emit connectionLost();
}

void BusService::stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_connectionCheck->stop();
    // Reverse order of start(): the name goes first, so it does not point at a missing object.
    m_connection.interface()->unregisterService(m_serviceName);
    m_connection.unregisterObject(busnames::objectPath(m_serviceName));
}

} // namespace platform
