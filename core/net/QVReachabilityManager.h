#pragma once

#include "platform/dispatch/RecursiveLock.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The process-wide registry of who wants to hear about which service host's
// reachability. It keeps one host monitor per host that has observers and
// any number of observers per host, told in registration order. Only the
// first observer of a host hears the state at registration; later ones hear
// it at the next change. Removing the last observer of a host stops its
// monitor, so a later registration starts afresh and hears the state at once.
//
// Any thread may register or remove; one reentrant lock guards the tables
// and is held while observers are called, so observers are called one after
// another and may register or remove from inside their callback.
class QVReachabilityManager {
public:
    using Callback = std::function<void(bool isReachable)>;
    using Flags = std::uint32_t;

    static constexpr Flags kReachable = 0x2;
    static constexpr Flags kConnectionRequired = 0x4;
    static constexpr Flags kInterventionRequired = 0x10;

    // Watches one host; reports changes of its flags through the callback it
    // was made with, on any thread, until destroyed.
    class HostMonitor {
    public:
        virtual ~HostMonitor() = default;
        virtual Flags currentFlags() const = 0;
    };
    using MonitorFactory = std::function<std::unique_ptr<HostMonitor>(
        const QString& host, std::function<void(Flags flags)> onChange)>;

    // An empty factory uses the system's network state.
    explicit QVReachabilityManager(MonitorFactory factory = {});
    ~QVReachabilityManager();
    QVReachabilityManager(const QVReachabilityManager&) = delete;
    QVReachabilityManager& operator=(const QVReachabilityManager&) = delete;

    static QVReachabilityManager& sharedInstance();

    // Reachable without first setting up a connection and without the user.
    static bool isReachableWithFlags(Flags flags);

    // `observer` identifies the registration; the callback stands for the
    // method to call on it.
    void addObserver(const void* observer, Callback callback, const QString& host);
    // Removes the first registration of that observer for the host.
    void removeObserver(const void* observer, const QString& host);
    void handleReachabilityChange(Flags flags, const QString& host);

private:
    struct ReachabilityObserver {
        const void* observer;
        std::shared_ptr<Callback> callback;
    };

    MonitorFactory m_factory;
    mutable platform::RecursiveLock m_lock;
    QHash<QString, QList<ReachabilityObserver>> m_observers;
    QHash<QString, std::shared_ptr<HostMonitor>> m_monitors;
    // Set while the tables are torn down, so late monitor reports are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
