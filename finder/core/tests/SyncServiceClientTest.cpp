/*
 * Tests the client that stands between callers and a sync service which may be absent, starting or
 * slow. A fake bus answers from plain fields and logs its calls, and a hand-driven clock replaces
 * real time, so timeouts and recheck intervals are tested without waiting. The client first checks
 * readiness, then lets queries through, and stops asking for a while after a silence. The last
 * tests compare the plain name constants with the shared protocol definitions.
 */
#include "finder/core/FinderContract.h"
#include "finder/core/SyncServiceClient.h"

#include "interfaces/SyncContract.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "interfaces/SpaceCommandsProtocol.h"
#include "interfaces/SpaceWindowsProtocol.h"
#include "interfaces/qsync_xpcProtocol.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace std::chrono_literals;
using Limit = SyncServiceBus::Limit;

// A service that answers from fields (no value: silent until the limit) and
// records the limit of every call.
struct FakeBus : SyncServiceBus
{
    std::optional<std::string> status;
    std::optional<std::vector<std::string>> folders;
    std::optional<std::int64_t> count;
    std::optional<std::string> link;
    // Holds the method name and limit in call order, so tests can check both how long a call might
    // wait and whether the bus was reached at all.
    std::vector<std::pair<std::string, Limit>> calls;

    std::optional<StatusCache::StatusInfo> syncStatus(Limit limit) override
    {
        calls.push_back({"syncStatus", limit});
        // An unset field plays a service that let the limit pass, which differs from one that
        // answered with an empty value.
        if (!status)
            return std::nullopt;
        return StatusCache::StatusInfo{*status, {}};
    }
    std::optional<std::vector<std::string>> directoriesNotInSync(const std::string &, Limit limit) override
    {
        calls.push_back({"directoriesNotInSync", limit});
        return folders;
    }
    std::optional<std::int64_t> countDirectories(const std::string &, Limit limit) override
    {
        calls.push_back({"countDirectories", limit});
        return count;
    }
    std::optional<std::string> linkForSharing(const std::string &, bool, Limit limit) override
    {
        calls.push_back({"linkForSharing", limit});
        return link;
    }
};

struct ClientFixture : testing::Test
{
    FakeBus bus;
    // The clock moves only when a test adds to it. It and the bus are declared before the client,
    // which keeps a reference to the bus and reads the clock through the lambda.
    std::chrono::steady_clock::time_point now{};
    SyncServiceClient client{bus, [this] { return now; }};
};

TEST_F(ClientFixture, AbsentServiceAnswersNothingWithoutWaitingAgain)
{
    // The silent status call marks the service as absent. Time stands still afterwards, so the
    // queries below return their empty results from that verdict.
    EXPECT_FALSE(client.isReady());
    EXPECT_TRUE(client.directoriesNotInSync("/").empty());
    EXPECT_EQ(client.countDirectories("/"), 0u);
    EXPECT_FALSE(client.linkForSharing("/a", false));
    EXPECT_FALSE(client.syncStatus());
    // One bounded readiness check; the queries did not reach the bus.
    ASSERT_EQ(bus.calls.size(), 1u);
    EXPECT_EQ(bus.calls[0].second, SyncServiceClient::kReadinessLimit);
}

TEST_F(ClientFixture, ReadinessNeedsAnAnswerAfterTheStartSequence)
{
    // An answer alone is not enough: the not-ready and bootstrapping states still count as absent,
    // while started and transfer count as ready.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},
        {"syncStatusNotReady", false},
        {"syncStatusBootStrapping", false},
        {"syncStatusStarted", true},
        {"syncStatusTransfer", true},
    };
    for (const auto &[status, ready] : cases) {
        bus.status = status;
        // Without this step the client would keep its earlier verdict and not see the new status.
        now += SyncServiceClient::kRecheckInterval;
        EXPECT_EQ(client.isReady(), ready) << status.value_or("silent");
    }
}

TEST_F(ClientFixture, ServiceThatComesLaterIsSeenAfterTheRecheckInterval)
{
    EXPECT_FALSE(client.isReady());
    bus.status = "syncStatusCompleted";
    // One millisecond short of the interval the old verdict still holds, although the service
    // would now answer. The next millisecond completes the interval and triggers a fresh check.
    now += SyncServiceClient::kRecheckInterval - 1ms;
    EXPECT_FALSE(client.isReady());
    now += 1ms;
    EXPECT_TRUE(client.isReady());
}

TEST_F(ClientFixture, QueriesPassAnswersAndLimits)
{
    bus.status = "syncStatusCompleted";
    bus.folders = std::vector<std::string>{"/A", "/A/b"};
    bus.count = 3;
    bus.link = "https://x/s/1";
    EXPECT_EQ(client.directoriesNotInSync("/A"), (std::vector<std::string>{"/A", "/A/b"}));
    EXPECT_EQ(client.countDirectories("/A"), 3u);
    EXPECT_EQ(client.linkForSharing("/A", true), "https://x/s/1");
    EXPECT_EQ(client.syncStatus()->status, "syncStatusCompleted");
    // Starts at 1 because call 0 is the readiness check made by the first query, which has a limit
    // of its own.
    for (size_t i = 1; i < bus.calls.size(); ++i)
        EXPECT_EQ(bus.calls[i].second, SyncServiceClient::kQueryLimit) << bus.calls[i].first;

    // Answers that arrive but make no sense are mapped to the empty result: a negative count
    // becomes 0 instead of wrapping to a huge unsigned number, and an empty link becomes no link.
    bus.count = -1;
    bus.link = "";
    EXPECT_EQ(client.countDirectories("/A"), 0u);
    EXPECT_FALSE(client.linkForSharing("/A", true));
}

TEST_F(ClientFixture, QueryThatTimesOutStopsTheNextOnesFromWaiting)
{
    bus.status = "syncStatusCompleted";
    ASSERT_TRUE(client.isReady());
    // The service was ready a moment ago and now falls silent on this one query.
    bus.folders.reset();
    EXPECT_TRUE(client.directoriesNotInSync("/A").empty());
    const size_t callsAfterTimeout = bus.calls.size();
    EXPECT_EQ(client.countDirectories("/A"), 0u);
    // The count was answered with 0 without a bus call, so one hanging service costs a caller a
    // single wait and not one for each query.
    EXPECT_EQ(bus.calls.size(), callsAfterTimeout);
    // Once the interval has passed the service is asked again. Its status is still completed, so
    // the count query goes through and returns 2.
    now += SyncServiceClient::kRecheckInterval;
    bus.count = 2;
    EXPECT_EQ(client.countDirectories("/A"), 2u);
}

TEST(SyncServiceNamesTest, PlainNamesEqualTheSharedContract)
{
    // The core constants are plain strings that repeat names defined elsewhere. If they drifted
    // apart, calls would go to a bus name that nobody owns.
    EXPECT_EQ(findercontract::kSyncBusName, qsync_xpcProtocol::kBusName);
    // This conversion reads up to a terminating null, so the constants must end in one.
    EXPECT_EQ(QString::fromUtf8(findercontract::kStatusNotReady.data()), qsyncstatus::syncStatusNotReady);
    EXPECT_EQ(QString::fromUtf8(findercontract::kStatusBootStrapping.data()), qsyncstatus::syncStatusBootStrapping);
}

TEST(SyncServiceNamesTest, NotificationTransportEqualsThePlatformCenter)
{
    // The interface name and object path are derived from the bus name, so the constants are
    // compared with the derived values and not with another copy.
    const QString busName = QString::fromLatin1(platform::DistributedNotificationCenter::kBusName);
    EXPECT_EQ(findercontract::kNotificationBusName, platform::DistributedNotificationCenter::kBusName);
    EXPECT_EQ(findercontract::kNotificationSignal, platform::DistributedNotificationCenter::kSignalName);
    EXPECT_EQ(QString::fromUtf8(findercontract::kNotificationInterface.data()),
              platform::busnames::interfaceName(busName));
    EXPECT_EQ(QString::fromUtf8(findercontract::kNotificationPath.data()), platform::busnames::objectPath(busName));
    // The command and window objects follow the same derivation, each from its own bus name.
    const QString commands = QString::fromUtf8(findercontract::kCommandsBusName.data());
    EXPECT_EQ(QString::fromUtf8(findercontract::kCommandsInterface.data()), platform::busnames::interfaceName(commands));
    EXPECT_EQ(QString::fromUtf8(findercontract::kCommandsPath.data()), platform::busnames::objectPath(commands));
    EXPECT_EQ(findercontract::kCommandsBusName, SpaceCommandsProtocol::kBusName);
    const QString windows = QString::fromUtf8(findercontract::kWindowsBusName.data());
    EXPECT_EQ(findercontract::kWindowsBusName, SpaceWindowsProtocol::kBusName);
    EXPECT_EQ(QString::fromUtf8(findercontract::kWindowsInterface.data()), platform::busnames::interfaceName(windows));
    EXPECT_EQ(QString::fromUtf8(findercontract::kWindowsPath.data()), platform::busnames::objectPath(windows));
}

} // namespace
