#pragma once

#include "interfaces/QBackupServiceName.h"
#include "interfaces/QBackupXPCClient.h"
#include "platform/testsupport/ServiceBusPolling.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <chrono>
#include <future>
#include <memory>

// For tests that talk to the service program over the test bus.
namespace servicebus {

inline bool serviceRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kQBackupServiceName).value();
}

// Waits for the answer of a reply method; an empty value (and a failure) when
// none comes in time.
template <typename T, typename Call>
T replyOf(Call call)
{
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    call([promise](const T& value) { promise->set_value(value); });
    const bool answered = future.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "no answer from the service";
    return answered ? future.get() : T();
}

// The status the menu bar shows.
inline QString statusOf(QBackupXPCClient& client)
{
    return replyOf<QVariantMap>([&](auto reply) { client.getBackupStatusforMenuBar(reply); })
        .value(QStringLiteral("status"))
        .toString();
}

using platform::testing::passToActivatedServices;

} // namespace servicebus
