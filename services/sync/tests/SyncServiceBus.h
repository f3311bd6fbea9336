#pragma once

#include "interfaces/QSyncXPCClient.h"

#include "platform/bus/tests/EventLoopWait.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <chrono>
#include <future>
#include <memory>

// For tests that talk to the sync service program over the test bus.
namespace syncbus {

inline QString serviceName() { return QString::fromLatin1(qsync_xpcProtocol::kBusName); }

inline bool serviceRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName()).value();
}

inline uint servicePid() { return QDBusConnection::sessionBus().interface()->servicePid(serviceName()).value(); }

// Waits for the answer of a reply method; an empty value (and a failure) when none comes in time.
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

inline QVariantMap statusReply(QSyncXPCClient& client)
{
    return replyOf<QVariantMap>([&](auto reply) { client.getSyncStatus(reply); });
}

inline QString menuBarStatus(QSyncXPCClient& client)
{
    return replyOf<QVariantMap>([&](auto reply) { client.getSyncStatusforMenuBar(reply); }).value("status").toString();
}

inline bool closeAndWait(QSyncXPCClient& client)
{
    client.close();
    return platform::testing::waitUntil([] { return !serviceRuns(); }, std::chrono::seconds(20));
}

} // namespace syncbus
