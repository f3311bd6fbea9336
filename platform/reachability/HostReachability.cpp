/*
 * Decides once, at construction, whether a host is this machine, and otherwise mirrors the shared
 * NetworkStatus for it. An online change enters through networkChanged(), which compares it with
 * m_lastTold and passes real changes on to the observers. addObserver() and networkChanged() both
 * write m_lastTold under the recursive m_mutex, so the value given to a first observer is not
 * repeated to it.
 */
#include "platform/reachability/HostReachability.h"

#include "platform/reachability/NetworkStatus.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace platform {

HostReachability::HostReachability(QString host, NetworkStatus* status, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_isLocal(isLocalHost(m_host))
    , m_status(status)
{
    m_lastTold = isReachable();
    // A local host's answer cannot change, so it needs no connection, and its observers hear
    // nothing beyond the first one's immediate call.
    if (!m_isLocal)
        connect(m_status, &NetworkStatus::onlineChanged, this, &HostReachability::networkChanged);
}

bool HostReachability::isLocalHost(const QString& host)
{
    const QString name = host.trimmed().toLower();
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    // URLs write IPv6 addresses in brackets, which QHostAddress does not parse: "[::1]" has 5
    // characters, and mid(1, 3) leaves "::1".
    QString literal = name;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    const QHostAddress address(literal);
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    const QList<QHostAddress> local = QNetworkInterface::allAddresses();
    return std::any_of(local.cbegin(), local.cend(),
                       [&](const QHostAddress& own) { return own.isEqual(address); });
}

bool HostReachability::isReachable() const
{
    return m_isLocal || m_status->isOnline();
}

int HostReachability::addObserver(Observer observer)
{
    std::lock_guard lock(m_mutex);
    const int id = m_nextId++;
    const bool first = m_observers.isEmpty();
    m_observers.append({id, observer});
    if (first) {
        // m_lastTold is refreshed before the call: if the network has changed but networkChanged()
        // has not run yet, that later run finds nothing new to tell.
        m_lastTold = isReachable();
        observer(m_lastTold);
    }
    return id;
}

void HostReachability::removeObserver(int id)
{
    std::lock_guard lock(m_mutex);
    m_observers.removeIf([id](const Registration& r) { return r.id == id; });
}

int HostReachability::observerCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_observers.size());
}

void HostReachability::networkChanged()
{
    std::lock_guard lock(m_mutex);
    const bool reachable = isReachable();
    if (reachable == m_lastTold)
        return;
    m_lastTold = reachable;
    // Ids first: an observer may change the list while it is told.
    QList<int> ids;
    for (const Registration& registration : std::as_const(m_observers))
        ids << registration.id;
    // Each id is looked up again because an earlier observer may have removed it; one added during
    // this loop is not in ids and waits for the next change.
    for (int id : ids) {
        const auto found = std::find_if(m_observers.cbegin(), m_observers.cend(),
                                        [id](const Registration& r) { return r.id == id; });
        if (found == m_observers.cend())
            continue;
        const Observer observer = found->observer; // the list may change during the call
        observer(reachable);
    }
}

} // namespace platform
