#pragma once

#include "platform/bus/BusClient.h"

#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// What a generated service client (interfaces/) calls through: the three
// kinds of method of a service interface, over one lazy BusClient. A failed
// call is logged and gives an empty answer, so the caller sees false, 0 or an
// empty value, and a reply that is never called.
//
// Thread-safe; calls still running on worker threads keep the connection
// alive after the proxy is gone.
class BusProxy {
public:
    BusProxy(const QString& serviceName, std::chrono::milliseconds callTimeout);

    // One-way: returns once the call is handed to the bus, no reply is asked for.
    void send(const char* method, const QVariantList& arguments) const;
    // Direct: waits for the answer (result, then out-values), at most the
    // call time limit; empty when the call failed.
    QVariantList call(const char* method, const QVariantList& arguments) const;
    // Reply: returns at once; the call runs on a worker thread, and `reply`
    // is called there with the answer, not at all when the call failed.
    template <typename T>
    void callWithReply(const char* method, const QVariantList& arguments, std::function<void(const T&)> reply) const
    {
        callLater(method, arguments, [reply = std::move(reply)](const QVariant& value) {
            if (reply)
                reply(value.value<T>());
        });
    }

    // Value `index` of an answer, or T() when the answer has none.
    template <typename T>
    static T valueAt(const QVariantList& answer, qsizetype index)
    {
        return answer.value(index).value<T>();
    }
    // Stores value `index` of an answer in *out; leaves it alone when the
    // answer has none (the call failed) or out is null.
    template <typename T>
    static void takeOut(const QVariantList& answer, qsizetype index, T* out)
    {
        if (out && index < answer.size())
            *out = answer.at(index).value<T>();
    }

private:
    void callLater(const char* method, const QVariantList& arguments,
                   std::function<void(const QVariant&)> reply) const;

    std::shared_ptr<BusClient> m_bus;
};

} // namespace platform
