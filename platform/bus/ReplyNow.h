#pragma once

#include "platform/bus/BusCallContext.h"
#include "platform/bus/BusDeferredReply.h"

#include <QVariant>

#include <memory>
#include <mutex>

namespace platform {

void logUnansweredReply(const char* method);

// For a generated adaptor: runs a reply method of the service object. A
// service that replies before it returns answers the call at once. One that
// keeps the reply to answer later (after slow work on another thread) leaves
// the bus free meanwhile: the call's answer is sent when the reply is called,
// from whatever thread. Outside a bus call (a direct call of the adaptor) an
// unanswered reply gives an empty value and a log line.
template <typename T, typename Call>
T replyNow(BusCallContext& context, const char* method, Call call)
{
    struct Exchange {
        std::mutex mutex;
        bool replied = false;
        T value{};
        std::shared_ptr<BusDeferredReply> later;
    };
    const auto exchange = std::make_shared<Exchange>();
    call([exchange](const T& answer) {
        std::unique_lock lock(exchange->mutex);
        if (exchange->later) {
            const auto later = exchange->later;
            lock.unlock();
            later->send(QVariant::fromValue(answer));
        } else if (!exchange->replied) {
            exchange->replied = true;
            exchange->value = answer;
        }
    });
    std::lock_guard lock(exchange->mutex);
    if (exchange->replied)
        return exchange->value;
    exchange->later = context.deferReply();
    if (!exchange->later)
        logUnansweredReply(method);
    return T{};
}

} // namespace platform
