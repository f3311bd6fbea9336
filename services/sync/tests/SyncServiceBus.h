#pragma once

#include "interfaces/QSyncXPCClient.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "platform/bus/tests/EventLoopWait.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <chrono>

// For tests that talk to the sync service program over the test bus.
namespace syncbus {

inline QString serviceName() { return QString::fromLatin1(qsync_xpcProtocol::kBusName); }

inline bool serviceRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName()).value();
}

inline uint servicePid() { return QDBusConnection::sessionBus().interface()->servicePid(serviceName()).value(); }

using servicebus::replyOf;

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
