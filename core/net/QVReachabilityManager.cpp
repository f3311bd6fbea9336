/*
 * Connects host monitors to the callbacks registered for each host. The first registration for a
 * host makes its monitor through the factory; the monitor's reports run through
 * handleReachabilityChange to that host's callbacks. The observer and monitor tables are changed
 * under m_lock, and a monitor taken out of its table is let go after that lock is released.
 */
#include "core/net/QVReachabilityManager.h"

#include "core/net/QVSystemHostMonitor.h"

QVReachabilityManager::QVReachabilityManager(MonitorFactory factory)
    : m_factory(factory ? std::move(factory) : QVSystemHostMonitor::factory())
{
}

QVReachabilityManager::~QVReachabilityManager()
{
    QHash<QString, std::shared_ptr<HostMonitor>> monitors;
    {
        platform::RecursiveLock::Guard guard(m_lock);
        *m_alive = false;
        monitors.swap(m_monitors);
        m_observers.clear();
    }
    // Monitors stop outside the lock: one may be reporting and waiting for it.
}

QVReachabilityManager& QVReachabilityManager::sharedInstance()
{
    // Lives as long as the process; never destroyed, so late reports are harmless.
    static auto* instance = new QVReachabilityManager();
    return *instance;
}

bool QVReachabilityManager::isReachableWithFlags(Flags flags)
{
    // Other bits are masked off. 0x2 gives true; 0x6 (reachable, connection required) and 0 give
    // false.
    return (flags & (kReachable | kConnectionRequired | kInterventionRequired)) == kReachable;
}

void QVReachabilityManager::addObserver(const void* observer, Callback callback, const QString& host)
{
    platform::RecursiveLock::Guard guard(m_lock);
    if (!m_observers.contains(host)) {
        // Entered before the monitor exists, so a callback below that registers again for this
        // host finds the entry and makes no second monitor.
        m_observers.insert(host, {});
        std::weak_ptr<bool> alive = m_alive;
        auto onChange = [this, host, alive](Flags flags) {
            if (const auto isAlive = alive.lock(); isAlive && *isAlive)
                handleReachabilityChange(flags, host);
        };
        std::shared_ptr<HostMonitor> monitor = m_factory(host, std::move(onChange));
        // The first observer of a host hears its state at once.
        if (callback)
            callback(isReachableWithFlags(monitor->currentFlags()));
        m_monitors.insert(host, std::move(monitor));
    }
    m_observers[host].append({observer, std::make_shared<Callback>(std::move(callback))});
}

void QVReachabilityManager::removeObserver(const void* observer, const QString& host)
{
    std::shared_ptr<HostMonitor> stopped;
    {
        platform::RecursiveLock::Guard guard(m_lock);
        auto list = m_observers.find(host);
        if (list == m_observers.end())
            return;
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->observer == observer) {
                list->erase(it);
                break;
            }
        }
        // An unknown observer also ends here, with the list unchanged.
        if (!list->isEmpty())
            return;
        m_observers.erase(list);
        stopped = m_monitors.take(host);
    }
    // `stopped` ends its monitor here, outside the lock.
}

void QVReachabilityManager::handleReachabilityChange(Flags flags, const QString& host)
{
    platform::RecursiveLock::Guard guard(m_lock);
    // Iterates over a copy because callbacks may change the table. An observer removed during the
    // round is therefore still told, and one added waits for the next change.
    const QList<ReachabilityObserver> observers = m_observers.value(host);
    const bool reachable = isReachableWithFlags(flags);
    for (const ReachabilityObserver& entry : observers) {
        if (entry.callback && *entry.callback)
            (*entry.callback)(reachable);
    }
}
