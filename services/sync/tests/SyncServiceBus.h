#pragma once

#include "interfaces/QSyncXPCClient.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "platform/bus/tests/EventLoopWait.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <chrono>
#include <cstdio>

#include <csignal>

#include <sys/types.h>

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

// A service that no longer answers would hold the bus name for every later
// test; the bus is this test run's own, so what holds the name is ours to end.
inline bool killLeftoverService()
{
    if (const uint pid = servicePid())
        ::kill(pid_t(pid), SIGKILL);
    return platform::testing::waitUntil([] { return !serviceRuns(); }, std::chrono::seconds(20));
}

// The end of a test: a service that does not end on close fails this test only.
inline void endService(QSyncXPCClient& client)
{
    if (!serviceRuns() || closeAndWait(client))
        return;
    ADD_FAILURE() << "the service did not end on close";
    killLeftoverService();
}

// The start of a test: a service left running by an earlier test is ended first.
inline bool serviceIsGone()
{
    if (!serviceRuns())
        return true;
    std::fprintf(stderr, "A sync service left by an earlier test is killed\n");
    return killLeftoverService();
}

} // namespace syncbus
