#pragma once

#include "platform/testsupport/ServiceBusPolling.h"

#include <chrono>
#include <functional>

namespace platform::testing {

// A signal within this process comes soon: it is looked for often.
constexpr auto kEventLoopWaitStep = std::chrono::milliseconds(2);

// Runs the event loop until the condition holds or the limit passes; true
// when it holds. Bus replies and signals arrive through the event loop.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return pollUntil(condition, limit, kEventLoopWaitStep);
}

} // namespace platform::testing
