/*
 * Forwards calls to one shared BusClient and turns its errors into log lines, since callers get no
 * error object. One-way and direct calls use the client on the calling thread; calls with a
 * callback wait for their answer on a queue worker instead.
 */
#include "platform/bus/BusProxy.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Log.h"

namespace platform {

namespace {

QString methodName(const char* method) { return QString::fromLatin1(method); }

} // namespace

BusProxy::BusProxy(const QString& serviceName, std::chrono::milliseconds callTimeout)
    : m_bus(std::make_shared<BusClient>(serviceName, callTimeout))
{
}

void BusProxy::send(const char* method, const QVariantList& arguments) const
{
    const Error error = m_bus->send(methodName(method), arguments);
    if (error)
        QV_LOG("%s could not be sent: %s", method, qPrintable(error.description()));
}

QVariantList BusProxy::call(const char* method, const QVariantList& arguments) const
{
    const BusReply reply = m_bus->call(methodName(method), arguments);
    if (!reply.isOk()) {
        QV_LOG("%s failed: %s", method, qPrintable(reply.error.description()));
        // With an empty list valueAt() gives T() and takeOut() leaves the caller's variable alone.
        return {};
    }
    return reply.values;
}

void BusProxy::callLater(const char* method, const QVariantList& arguments,
                         std::function<void(const QVariant&)> reply) const
{
    // The method name is a literal of the generated client, so it outlives the call.
    DispatchQueue::global().async([bus = m_bus, method, arguments, reply = std::move(reply)] {
        const BusReply answer = bus->call(methodName(method), arguments);
        if (!answer.isOk()) {
            QV_LOG("%s failed: %s", method, qPrintable(answer.error.description()));
            return;
        }
        // Passes on the result only, not the out-values. A successful answer without values still
        // calls back, with an invalid variant.
        reply(answer.value());
    });
}

} // namespace platform
