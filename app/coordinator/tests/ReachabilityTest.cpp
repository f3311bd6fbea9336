/*
 * Checks how platform flags turn into a connection and a short text, and when a monitor reports a
 * change. The monitor gets its first flags from a function the test supplies, and later ones
 * through flagsChanged(), which stands for the system's call. Reports go to the two callbacks and
 * to a notification center. The counters are atomic because with a queue the reports run on
 * another thread.
 */
#include "app/coordinator/Reachability.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>

namespace {

using Connection = Reachability::Connection;

TEST(Reachability, FlagsGiveConnectionsAndDescriptions)
{
    struct Case {
        std::optional<quint32> flags;
        Connection connection;
        QString description;
    };
    const quint32 R = Reachability::kReachable;
    // Reachable alone is enough. When a connection is required first, it must be able to come up
    // by itself, on demand or on traffic, and without intervention: "-R c---D--" is wifi, "-R
    // c-i-D--" is not. Without the reachable flag nothing else helps. Each flag has a fixed place
    // in the text, with a dash when it is not set.
    const Case cases[] = {
        {std::nullopt, Connection::unavailable, "unavailable flags"},
        {0, Connection::unavailable, "-- -------"},
        {R, Connection::wifi, "-R -------"},
        {R | Reachability::kConnectionRequired | Reachability::kConnectionOnDemand, Connection::wifi, "-R c---D--"},
        {R | Reachability::kConnectionRequired | Reachability::kConnectionOnTraffic, Connection::wifi, "-R c--C---"},
        {R | Reachability::kConnectionRequired | Reachability::kConnectionOnDemand
             | Reachability::kInterventionRequired,
         Connection::unavailable, "-R c-i-D--"},
        {R | Reachability::kConnectionRequired, Connection::unavailable, "-R c------"},
        {Reachability::kTransientConnection | Reachability::kIsLocalAddress | Reachability::kIsDirect,
         Connection::unavailable, "-- -t---ld"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reachability::connectionForFlags(c.flags), c.connection) << c.description.toStdString();
        // Missing flags have no text of their own; for that case the description only labels a
        // failure.
        if (c.flags) {
            EXPECT_EQ(Reachability::descriptionOfFlags(*c.flags), c.description);
        }
    }
    EXPECT_EQ(Reachability::descriptionOfConnection(Connection::wifi), QStringLiteral("WiFi"));
    EXPECT_EQ(Reachability::descriptionOfConnection(Connection::unavailable), QStringLiteral("No Connection"));
}

// A monitor whose platform flags the test sets, counting its reports.
struct Watched {
    // Read by the function given to the monitor. flagsChanged() passes its value directly and
    // leaves this field as it is.
    std::atomic<quint32> flags{Reachability::kReachable};
    std::atomic<int> reachable{0};
    std::atomic<int> unreachable{0};
    std::atomic<int> posted{0};
    platform::NotificationCenter center;
    // Declared last so that it is destroyed first, while the counters and the center its callbacks
    // use still exist.
    std::unique_ptr<Reachability> monitor;

    // Without a queue the reports are finished when startNotifying() or flagsChanged() returns, so
    // a test can check the counters right after the call.
    explicit Watched(platform::DispatchQueue* queue = nullptr)
    {
        monitor = std::make_unique<Reachability>([this] { return std::optional<quint32>(flags.load()); }, queue);
        monitor->whenReachable = [this](Reachability&) { ++reachable; };
        monitor->whenUnreachable = [this](Reachability&) { ++unreachable; };
        monitor->setNotificationCenter(&center);
        center.addObserver(Reachability::kReachabilityChanged, QVariant(), [this](const platform::Notification&) {
            ++posted;
        });
    }
};

TEST(Reachability, ReportsOnlyChangesOnceEach)
{
    Watched w;
    w.monitor->startNotifying();
    w.monitor->startNotifying();
    EXPECT_EQ(w.reachable.load(), 1) << "the first flags count as a change, a second start does nothing";
    EXPECT_EQ(w.posted.load(), 1);
    w.monitor->flagsChanged(Reachability::kReachable);
    EXPECT_EQ(w.posted.load(), 1) << "same flags, no report";
    w.monitor->flagsChanged(0);
    EXPECT_EQ(w.unreachable.load(), 1);
    EXPECT_EQ(w.posted.load(), 2);
    EXPECT_FALSE(w.monitor->reachableOverCellular());
    w.monitor->stopNotifying();
    w.monitor->flagsChanged(Reachability::kReachable);
    EXPECT_EQ(w.posted.load(), 2) << "a stopped monitor hears nothing";
}

TEST(Reachability, UnreadableFlagsFailTheStartAndLeaveItStopped)
{
    Reachability monitor([] { return std::optional<quint32>(); });
    try {
        monitor.startNotifying();
        FAIL() << "no error";
    } catch (const ReachabilityError& error) {
        EXPECT_EQ(error.kind(), ReachabilityError::Kind::unableToGetFlags);
    }
    EXPECT_FALSE(monitor.isNotifierRunning());
    EXPECT_EQ(monitor.currentConnection(), Connection::unavailable);
}

TEST(Reachability, ReportsOnTheNotificationQueueAndNotAfterDestruction)
{
    platform::DispatchQueue queue(QStringLiteral("test.reachability.reports"));
    auto w = std::make_unique<Watched>(&queue);
    w->monitor->startNotifying();
    // The empty block runs after what was queued before it, so the first report is done when
    // sync() returns.
    queue.sync([] {});
    EXPECT_EQ(w->reachable.load(), 1);
    std::promise<void> gate;
    // Keeps the queue busy until the gate opens, so the next report is still waiting when the
    // monitor is destroyed.
    queue.async([opened = gate.get_future().share()] { opened.wait(); });
    w->monitor->flagsChanged(0); // queued behind the gate
    std::atomic<int>* posted = &w->posted;
    // Must not wait for the queue, which would hang while the gate is closed, and must cancel the
    // waiting report. The counters outlive the monitor, so the count can be read afterwards: it
    // stays at 1, from the start.
    w->monitor.reset();
    gate.set_value();
    queue.sync([] {});
    EXPECT_EQ(posted->load(), 1);
}

} // namespace
