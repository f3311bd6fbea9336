/*
 * Tests the route parsers on sample tables, and host reachability on a simulated network. The
 * fixture's flag is read by a NetworkStatus that polls every 10 ms; the resulting signal reaches
 * HostReachability and its observers on the test's own thread. Nothing moves unless events are
 * processed, so tests change the network through setOnline() and wait with waitUntil(). The last
 * test uses the real sources of the machine it runs on.
 */
#include "platform/reachability/HostReachability.h"
#include "platform/reachability/NetworkStatus.h"
#include "platform/reachability/RouteTable.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkInterface>

#include <atomic>

using platform::HostReachability;
using platform::NetworkStatus;
using platform::RouteTable;
using namespace std::chrono_literals;

namespace {

constexpr auto kPollInterval = 10ms;

TEST(RouteTable, FindsAUsableDefaultRoute)
{
    // The parser drops the first line unread, so each sample needs this header; without it the
    // route itself would be skipped and the first case would fail.
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const struct {
        const char* name;
        QByteArray routes;
        bool expected;
    } ipv4[] = {
        {"default via gateway", header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", true},
        {"default route down", header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", false},
        {"subnet only", header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", false},
        {"header only", header, false},
    };
    for (const auto& c : ipv4)
        EXPECT_EQ(RouteTable::hasIpv4DefaultRoute(c.routes), c.expected) << c.name;

    // The IPv6 table has no header, so these samples start with the route. The unreachable default
    // has zero destination and prefix length like a real one, and is turned down for its flags
    // 00200200, which have the reject bit and lack the up bit; its device is lo as well.
    const QByteArray zero = "00000000000000000000000000000000";
    const struct {
        const char* name;
        QByteArray routes;
        bool expected;
    } ipv6[] = {
        {"default via router", zero + " 00 " + zero + " 00 fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n", true},
        {"kernel's unreachable default", zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200       lo\n", false},
        {"prefix route", "fd000000000000000000000000000000 40 " + zero + " 00 " + zero + " 00000100 00000001 00000000 00000001     eth0\n", false},
    };
    for (const auto& c : ipv6)
        EXPECT_EQ(RouteTable::hasIpv6DefaultRoute(c.routes), c.expected) << c.name;
}

// Runs the event loop until the condition holds or 5 seconds have passed. The poll timer fires
// inside processEvents(), so a plain sleep would never see a change. The condition is checked once
// more at the end, which lets a success in the last turn count.
bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5s);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A network whose state the test sets, seen through the routing-table poll.
class ReachabilityTest : public ::testing::Test {
protected:
    // Must be declared before m_status, whose constructor already calls the probe that reads this
    // flag.
    std::atomic<bool> m_online{false};
    NetworkStatus m_status{[this] { return m_online.load(); }, kPollInterval};

    void setOnline(bool online)
    {
        m_online = online;
        // Returns once the poll has picked up the new state, not merely once the flag is set. An
        // ASSERT here ends this helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return m_status.isOnline() == online; }));
    }
};

TEST_F(ReachabilityTest, LocalHostsAreReachableWithoutANetwork)
{
    for (const char* host : {"localhost", "LocalHost", "api.localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"})
        EXPECT_TRUE(HostReachability(host, &m_status).isReachable()) << host;
    for (const QHostAddress& own : QNetworkInterface::allAddresses())
        EXPECT_TRUE(HostReachability(own.toString(), &m_status).isReachable()) << qPrintable(own.toString());
    EXPECT_FALSE(HostReachability("backup.example.invalid", &m_status).isReachable());
    // A literal address that parses but belongs to no local interface takes the network's answer,
    // just as a name does.
    EXPECT_FALSE(HostReachability("192.0.2.1", &m_status).isReachable());
    setOnline(true);
    EXPECT_TRUE(HostReachability("backup.example.invalid", &m_status).isReachable());
}

TEST_F(ReachabilityTest, FirstObserverIsToldAtOnceOthersAtTheNextChangeInOrder)
{
    HostReachability host("backup.example.invalid", &m_status);
    QStringList heard;
    host.addObserver([&](bool reachable) { heard << QStringLiteral("first %1").arg(reachable); });
    EXPECT_EQ(heard, QStringList{"first 0"});
    host.addObserver([&](bool reachable) { heard << QStringLiteral("second %1").arg(reachable); });
    EXPECT_EQ(heard.size(), 1) << "a later observer hears only changes";

    setOnline(true);
    // Three entries are one from registering and two from the change, where both observers are
    // told in the order they were added.
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (QStringList{"first 0", "first 1", "second 1"}));
}

TEST_F(ReachabilityTest, AnObserverAddedAfterTheLastWasRemovedIsToldAtOnce)
{
    HostReachability host("backup.example.invalid", &m_status);
    const int id = host.addObserver([](bool) {});
    host.removeObserver(id);
    host.removeObserver(12345); // never registered: nothing happens
    bool told = false;
    // The network has not changed since the first registration; the call comes purely from the
    // list being empty again.
    host.addObserver([&](bool) { told = true; });
    EXPECT_TRUE(told);
}

TEST_F(ReachabilityTest, ObserversMayRemoveThemselvesWhileTold)
{
    HostReachability host("backup.example.invalid", &m_status);
    int selfRemoving = 0;
    int other = 0;
    int id = 0;
    // The first call happens inside addObserver(), while id is still 0. Ids start at 1, so that
    // removal matches nothing and the observer stays for one more call. The list is therefore not
    // empty when the second observer joins, and other is still 0 until the network changes.
    id = host.addObserver([&](bool) {
        ++selfRemoving;
        host.removeObserver(id);
    });
    host.addObserver([&](bool) { ++other; });
    setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return other == 1; }));
    EXPECT_EQ(host.observerCount(), 1);
    setOnline(false);
    ASSERT_TRUE(waitUntil([&] { return other == 2; }));
    EXPECT_EQ(selfRemoving, 2) << "told at once, then at the first change, where it left";
}

TEST(NetworkStatus, AnswersFromWhateverSourceThisMachineHas)
{
    NetworkStatus status;
    HostReachability loopback("127.0.0.1", &status);
    EXPECT_TRUE(loopback.isReachable());
    // With Qt's network information in use the two sources may rightly differ, so the routing
    // tables are compared only when they are the source.
    if (!status.usesNetworkInformation()) {
        EXPECT_EQ(status.isOnline(), RouteTable::hasDefaultRoute());
    }
}

} // namespace
