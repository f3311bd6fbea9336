#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace platform {

// Whether this machine is on the network, and when that changes.
//
// Uses Qt's network information (NetworkManager or GLib backend) where one
// loads and knows the answer; otherwise, or while it answers "unknown", polls
// the routing tables for a default route every kRoutePollInterval.
//
// A QObject of the thread that creates it (normally the main thread, where Qt
// wants its network information); onlineChanged is emitted on that thread.
class NetworkStatus : public QObject {
    Q_OBJECT

public:
    // Answers whether the network is there; polled.
    using RouteProbe = std::function<bool()>;

    static constexpr std::chrono::milliseconds kRoutePollInterval{5000};

    explicit NetworkStatus(QObject* parent = nullptr);
    // Routing-table polling only, with the given probe and interval.
    NetworkStatus(RouteProbe probe, std::chrono::milliseconds interval, QObject* parent = nullptr);

    bool isOnline() const { return m_online; }
    // Whether Qt's network information answers (rather than the routing tables).
    bool usesNetworkInformation() const;

signals:
    void onlineChanged(bool online);

private:
    void followNetworkInformation();
    void update();
    void setOnline(bool online);

    RouteProbe m_probe;
    QTimer m_pollTimer;
    bool m_online = false;
    bool m_hasNetworkInformation = false;
};

} // namespace platform
