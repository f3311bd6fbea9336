#pragma once

#include "app/coordinator/ReachabilityError.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class NetworkStatus;
}

// The application's monitor of the network path. It keeps the latest
// reachability flags, turns them into a connection value, runs an optional
// closure when a change leaves the path reachable or unreachable, and posts
// "reachabilityChanged" (object: the monitor) to its notification centre.
//
// On Linux the flags come from the platform's network status: online is
// "Reachable", offline no flags; the flag values and their meaning stay those
// of the platform the application was first written for, so the rules below
// read the same. A change is reported on the notification queue, or at once
// on the delivering thread when there is none. The first flags after a start
// count as a change.
//
// Thread-safe; flags are delivered and stored on the monitor's serial queue.
// Destroying the monitor stops it; reports already queued then do nothing.
class Reachability {
public:
    enum class Connection : quint8 { unavailable, wifi, cellular };

    // Flag bits.
    static constexpr quint32 kTransientConnection = 1;
    static constexpr quint32 kReachable = 2;
    static constexpr quint32 kConnectionRequired = 4;
    static constexpr quint32 kConnectionOnTraffic = 8;
    static constexpr quint32 kInterventionRequired = 16;
    static constexpr quint32 kConnectionOnDemand = 32;
    static constexpr quint32 kIsLocalAddress = 65536;
    static constexpr quint32 kIsDirect = 131072;

    static inline const QString kReachabilityChanged = QStringLiteral("reachabilityChanged");
    static inline const QString kQueueLabel = QStringLiteral("quarndrive.reachability");

    // Reads the current flags; nothing when they cannot be read.
    using FlagsSource = std::function<std::optional<quint32>()>;
    using Closure = std::function<void(Reachability&)>;

    // A monitor of the default route, fed by the platform's network status
    // (created on the calling thread, which needs an event loop).
    static std::unique_ptr<Reachability> forDefaultRoute(platform::DispatchQueue* notificationQueue);

    // A monitor reading its flags from `source`; platform callbacks reach it
    // through flagsChanged(). The queue, when given, must outlive the monitor.
    explicit Reachability(FlagsSource source, platform::DispatchQueue* notificationQueue = nullptr);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    Closure whenReachable;
    Closure whenUnreachable;
    void setNotificationCenter(platform::NotificationCenter* center) { m_notificationCenter = center; }
    platform::NotificationCenter* notificationCenter() const { return m_notificationCenter; }

    // Throws ReachabilityError(unableToGetFlags) when the first read fails,
    // leaving the monitor stopped. A second start does nothing.
    void startNotifying();
    void stopNotifying();
    bool isNotifierRunning() const;

    // The platform's callback: new flags for the watched path.
    void flagsChanged(quint32 flags);

    Connection currentConnection();
    QString connectionDescription();
    bool reachableNow() { return currentConnection() == Connection::wifi; }
    bool reachableOverWiFi() { return currentConnection() == Connection::wifi; }
    bool reachableOverCellular() const { return false; }
    QString flagsDescription() const;

    static Connection connectionForFlags(std::optional<quint32> flags);
    static QString descriptionOfConnection(Connection connection);
    static QString descriptionOfFlags(quint32 flags);

private:
    // Shared with queued reports, so a report after destruction finds it gone.
    struct Life {
        // Recursive: a closure may destroy the monitor while its report runs.
        QRecursiveMutex mutex;
        Reachability* monitor = nullptr;
    };

    // Stores the flags; true when they differ from the last ones.
    bool storeFlags(quint32 flags);
    void reportChange();
    void deliverReport();
    std::optional<quint32> flags() const;

    FlagsSource m_source;
    platform::DispatchQueue* m_notificationQueue;
    platform::NotificationCenter* m_notificationCenter = &platform::NotificationCenter::defaultCenter();
    platform::DispatchQueue m_serialQueue{kQueueLabel};
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    mutable QMutex m_mutex;
    std::optional<quint32> m_flags;
    bool m_notifierRunning = false;
    std::shared_ptr<platform::NetworkStatus> m_networkStatus;
};
