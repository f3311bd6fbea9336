/*
 * Checks how observers of one host share a monitor, when that monitor is made and dropped, and
 * which flags count as reachable. The fixture gives the manager a factory whose monitors enter
 * themselves in a map by host, so a test can set the starting flags, count the monitors and fire a
 * change by hand. A change runs from the fake through the manager's callback to the recorders,
 * which append to lists the test compares.
 */
#include "core/net/QVReachabilityManager.h"
#include "core/net/tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QMap>

namespace {

using Flags = QVReachabilityManager::Flags;
constexpr Flags kReachable = QVReachabilityManager::kReachable;

// Monitors the test drives by hand, one per host at a time.
class FakeMonitors {
public:
    class Monitor : public QVReachabilityManager::HostMonitor {
    public:
        // The body reads m_host because host has already been moved from. In the initialiser,
        // onChange is the parameter, which hides the member of that name.
        Monitor(FakeMonitors& owner, QString host, std::function<void(Flags)> onChange)
            : m_owner(owner), m_host(std::move(host)), onChange(std::move(onChange))
        {
            m_owner.live[m_host] = this;
            ++m_owner.made;
        }
        ~Monitor() override { m_owner.live.remove(m_host); }
        Flags currentFlags() const override { return m_owner.flags.value(m_host, kReachable); }

    private:
        FakeMonitors& m_owner;
        QString m_host;

    public:
        std::function<void(Flags)> onChange;
    };

    QVReachabilityManager::MonitorFactory factory()
    {
        return [this](const QString& host, std::function<void(Flags)> onChange) {
            return std::make_unique<Monitor>(*this, host, std::move(onChange));
        };
    }

    // Needs a live monitor for the host, since value() yields a null pointer for a missing key.
    // The flags are stored first so that currentFlags() agrees with what the callback reports.
    void change(const QString& host, Flags newFlags)
    {
        flags[host] = newFlags;
        live.value(host)->onChange(newFlags);
    }

    QMap<QString, Flags> flags;
    QMap<QString, Monitor*> live;
    int made = 0;
};

class ReachabilityManagerTest : public ::testing::Test {
protected:
    QVReachabilityManager::Callback recorder(QList<bool>& heard)
    {
        return [&heard](bool reachable) { heard << reachable; };
    }

    const QString host = QStringLiteral("backup.example.test");
    // Declared before the manager and so destroyed after it: a monitor's destructor still writes
    // to live.
    FakeMonitors monitors;
    QVReachabilityManager manager{monitors.factory()};
    int first = 0;
    int second = 0;
};

TEST_F(ReachabilityManagerTest, OnlyTheFirstObserverHearsTheStateAtOnce)
{
    QList<bool> firstHeard;
    QList<bool> secondHeard;
    monitors.flags[host] = 0;

    manager.addObserver(&first, recorder(firstHeard), host);
    manager.addObserver(&second, recorder(secondHeard), host);
    EXPECT_EQ(firstHeard, QList<bool>{false});
    EXPECT_TRUE(secondHeard.isEmpty());

    monitors.change(host, kReachable);
    EXPECT_EQ(firstHeard, (QList<bool>{false, true}));
    EXPECT_EQ(secondHeard, QList<bool>{true});
    EXPECT_EQ(monitors.made, 1);
}

TEST_F(ReachabilityManagerTest, RemovingTheLastObserverStopsTheMonitor)
{
    QList<bool> heard;
    manager.addObserver(&first, recorder(heard), host);
    manager.removeObserver(&second, host); // never registered: nothing changes
    manager.removeObserver(&first, QStringLiteral("other.example.test"));
    EXPECT_EQ(monitors.live.size(), 1);

    manager.removeObserver(&first, host);
    EXPECT_TRUE(monitors.live.isEmpty());

    QList<bool> again;
    manager.addObserver(&second, recorder(again), host);
    // made is not lowered when a monitor goes, so 2 means a new one was built, and its first
    // observer again hears the state at once.
    EXPECT_EQ(monitors.made, 2);
    EXPECT_EQ(again, QList<bool>{true});
}

TEST_F(ReachabilityManagerTest, OnDemandConnectionsCountAsUnreachable)
{
    using M = QVReachabilityManager;
    EXPECT_TRUE(M::isReachableWithFlags(M::kReachable));
    EXPECT_FALSE(M::isReachableWithFlags(M::kReachable | M::kConnectionRequired));
    EXPECT_FALSE(M::isReachableWithFlags(M::kReachable | M::kInterventionRequired));
    EXPECT_FALSE(M::isReachableWithFlags(0));
}

TEST_F(ReachabilityManagerTest, ObserverMayRemoveItselfWhileTold)
{
    QList<bool> heard;
    manager.addObserver(&first, [&](bool reachable) {
        heard << reachable;
        if (!reachable)
            manager.removeObserver(&first, host);
    }, host);
    QList<bool> other;
    manager.addObserver(&second, recorder(other), host);

    // The observer drops out on this false, so the true that follows reaches the second one alone.
    monitors.change(host, 0);
    monitors.change(host, kReachable);

    EXPECT_EQ(heard, (QList<bool>{true, false}));
    EXPECT_EQ(other, (QList<bool>{false, true}));
}

} // namespace
