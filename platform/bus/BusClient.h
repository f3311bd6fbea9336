#pragma once

#include "platform/bus/BusReply.h"
#include "platform/error/Error.h"

#include <QDBusConnection>
#include <QMutex>
#include <QString>

#include <chrono>

namespace platform {

// The client side of the service bus: one lazy connection to one service,
// reached by its name. The connection to the session bus is made on the first
// call; the service program is started by the bus (D-Bus activation) when it
// is not running. A call waits for its reply at most the time limit. After a
// failure of the transport (time-out, service gone, bus gone) the connection
// is dropped, and the next call makes a new one.
//
// Thread-safe: calls may come from any thread and run side by side; a call
// blocks only its own thread, without running an event loop.
class BusClient {
public:
    static constexpr std::chrono::milliseconds kDefaultCallTimeout{15000};

    explicit BusClient(QString serviceName, std::chrono::milliseconds callTimeout = kDefaultCallTimeout);
    ~BusClient();
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    // Calls a method and waits for its result (and out-values) or its error.
    BusReply call(const QString& method, const QVariantList& arguments = {});
    // Sends a one-way call: no reply is asked for or waited on. The Error says
    // only whether the call could be handed to the bus.
    Error send(const QString& method, const QVariantList& arguments = {});

    QString serviceName() const { return m_serviceName; }

private:
    // The connection to use, made now when there is none or the last one failed.
    bool connection(QDBusConnection* connection, quint64* generation);
    void dropConnection(quint64 generation);
    Error prepare(const QString& method, const QVariantList& arguments, QDBusMessage* message) const;

    const QString m_serviceName;
    const QString m_path;
    const QString m_interface;
    const QString m_errorName;
    const std::chrono::milliseconds m_callTimeout;
    QMutex m_mutex;
    QString m_connectionName;   // empty: not connected
    quint64 m_generation = 0;
};

} // namespace platform
