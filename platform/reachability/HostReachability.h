#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>

namespace platform {

class NetworkStatus;

// Whether one host can be reached, with observers told of changes.
//
// The loopback host, loopback addresses and the addresses of this machine's
// own interfaces are always reachable; any other host is reachable while the
// network is (NetworkStatus), names are not looked up.
//
// Observers are kept in the order they were added. The first observer of an
// empty list is told the current state at once, on the caller's thread;
// observers added later hear of the next change. Changes are told on this
// object's thread, to every observer in order. One lock, held while observers
// are called, makes them hear states one at a time; an observer may add or
// remove observers from inside its call.
class HostReachability : public QObject {
    Q_OBJECT

public:
    using Observer = std::function<void(bool reachable)>;

    // `status` must outlive this object.
    HostReachability(QString host, NetworkStatus* status, QObject* parent = nullptr);

    QString host() const { return m_host; }
    bool isReachable() const;

    // Returns an id for removeObserver().
    int addObserver(Observer observer);
    // Unknown ids are ignored.
    void removeObserver(int id);
    int observerCount() const;

    // Loopback names and addresses, and the addresses of local interfaces.
    static bool isLocalHost(const QString& host);

private:
    struct Registration {
        int id;
        Observer observer;
    };

    void networkChanged();

    const QString m_host;
    const bool m_isLocal;
    NetworkStatus* const m_status;
    mutable std::recursive_mutex m_mutex;
    QList<Registration> m_observers;
    int m_nextId = 1;
    bool m_lastTold = false;
};

} // namespace platform
