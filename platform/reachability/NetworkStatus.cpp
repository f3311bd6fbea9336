/*
 * Keeps one online flag up to date from two sources: Qt's network information while it has an
 * answer, and a polled probe otherwise. Timer ticks and reachabilityChanged both lead to update(),
 * which picks the source afresh each time and starts or stops the poll to match. setOnline() then
 * filters out repeats, so onlineChanged means a real change.
 */
#include "platform/reachability/NetworkStatus.h"

#include "platform/log/Log.h"
#include "platform/reachability/RouteTable.h"

#include <QNetworkInformation>

namespace platform {

namespace {

QNetworkInformation* networkInformation()
{
    // Loading is process-wide and happens once; later calls only look.
    static const bool loaded = QNetworkInformation::loadDefaultBackend()
        || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* information = QNetworkInformation::instance();
    // The default backend may load without supporting reachability, so loading alone is not enough
    // to use it.
    if (!loaded || !information
        || !information->supports(QNetworkInformation::Feature::Reachability))
        return nullptr;
    return information;
}

} // namespace

NetworkStatus::NetworkStatus(QObject* parent)
    : NetworkStatus(&RouteTable::hasDefaultRoute, kRoutePollInterval, parent)
{
    followNetworkInformation();
}

NetworkStatus::NetworkStatus(RouteProbe probe, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent)
    , m_probe(std::move(probe))
{
    m_pollTimer.setInterval(interval);
    connect(&m_pollTimer, &QTimer::timeout, this, &NetworkStatus::update);
    m_pollTimer.start();
    // Set directly, without a signal: nobody can be connected yet, and isOnline() has an answer
    // from the start.
    m_online = m_probe();
}

bool NetworkStatus::usesNetworkInformation() const
{
    // The backend is shared by the whole process, so instance() may exist even for an object built
    // with its own probe; this flag keeps such an object on its probe.
    if (!m_hasNetworkInformation)
        return false;
    const QNetworkInformation* information = QNetworkInformation::instance();
    return information && information->reachability() != QNetworkInformation::Reachability::Unknown;
}

void NetworkStatus::followNetworkInformation()
{
    QNetworkInformation* information = networkInformation();
    if (!information) {
        QV_LOG("No network information backend; following the routing tables");
        return;
    }
    m_hasNetworkInformation = true;
    connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkStatus::update);
    update();
}

void NetworkStatus::update()
{
    if (usesNetworkInformation()) {
        m_pollTimer.stop();
        // Only a way out counts: a local or site network does not reach the service.
        setOnline(QNetworkInformation::instance()->reachability()
                  == QNetworkInformation::Reachability::Online);
        return;
    }
    // Reached again when the backend falls back to Unknown after the timer was stopped, so polling
    // has to resume here.
    if (!m_pollTimer.isActive())
        m_pollTimer.start();
    setOnline(m_probe());
}

void NetworkStatus::setOnline(bool online)
{
    if (online == m_online)
        return;
    // Stored before the signal, because HostReachability reads isOnline() in its slot. Going from
    // Local to Site emits nothing, as both count as offline.
    m_online = online;
    QV_LOG("Network is %s", online ? "reachable" : "not reachable");
    emit onlineChanged(online);
}

} // namespace platform
