/*
 * Turns a platform reachability object into the flags of a host monitor. The constructor sets that
 * object up on the main thread, directly or through a queued call, and reports go on to onChange
 * when they differ from the stored flags. The set-up call and the platform observer share
 * ownership of State, so it can outlive the monitor; the destructor marks it dead and has the
 * platform object deleted.
 */
#include "core/net/QVSystemHostMonitor.h"

#include "platform/reachability/HostReachability.h"
#include "platform/reachability/NetworkStatus.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace {

using Flags = QVReachabilityManager::Flags;

// Without an application object there is nothing to queue a call on, so the calling thread counts
// as the main one.
bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

// One network status for the process, made on the main thread and kept for
// its whole life (host monitors may still read it while the process ends).
platform::NetworkStatus& sharedNetworkStatus()
{
    static auto* status = new platform::NetworkStatus();
    return *status;
}

} // namespace

struct QVSystemHostMonitor::State {
    std::mutex mutex;
    bool alive = true;
    Flags flags = QVReachabilityManager::kReachable;
    std::function<void(Flags)> onChange;
    QPointer<platform::HostReachability> reachability;

    void report(bool reachable)
    {
        // Copied out so that it runs without the mutex. It takes the manager's lock, while
        // addObserver calls currentFlags with that lock held; holding both here could deadlock.
        std::function<void(Flags)> callback;
        const Flags newFlags = reachable ? QVReachabilityManager::kReachable : 0;
        {
            std::lock_guard lock(mutex);
            if (!alive || newFlags == flags)
                return;
            flags = newFlags;
            callback = onChange;
        }
        callback(newFlags);
    }
};

QVSystemHostMonitor::QVSystemHostMonitor(const QString& host,
                                         std::function<void(QVReachabilityManager::Flags)> onChange)
    : m_state(std::make_shared<State>())
{
    m_state->onChange = std::move(onChange);
    auto setUp = [state = m_state, host] {
        std::unique_lock lock(state->mutex);
        // The monitor may be destroyed before a queued set-up runs; then no platform object is
        // made.
        if (!state->alive)
            return;
        auto* reachability = new platform::HostReachability(host, &sharedNetworkStatus());
        state->reachability = reachability;
        state->flags = reachability->isReachable() ? QVReachabilityManager::kReachable : 0;
        // addObserver reports at once, and report locks this same non-recursive mutex.
        lock.unlock();
        // Told at once with the state just read, then of every change.
        reachability->addObserver([state](bool reachable) { state->report(reachable); });
    };
    if (onMainThread())
        setUp();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), setUp, Qt::QueuedConnection);
}

QVSystemHostMonitor::~QVSystemHostMonitor()
{
    QPointer<platform::HostReachability> reachability;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->alive = false;
        reachability = m_state->reachability;
    }
    // Null when the set-up has not run yet.
    if (!reachability)
        return;
    if (onMainThread())
        delete reachability.data();
    else
        reachability->deleteLater();
}

QVReachabilityManager::Flags QVSystemHostMonitor::currentFlags() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->flags;
}

QVReachabilityManager::MonitorFactory QVSystemHostMonitor::factory()
{
    return [](const QString& host, std::function<void(QVReachabilityManager::Flags)> onChange) {
        return std::make_unique<QVSystemHostMonitor>(host, std::move(onChange));
    };
}
