/*
 * Tracks whether the network path is usable and reports changes. New flags come from a source read
 * or through flagsChanged, pass over the serial queue into storeFlags and, when they differ, go on
 * to reportChange, which delivers directly or through the notification queue. Two locks divide the
 * work: m_mutex guards the flags and the running mark for short moments, while the mutex in Life
 * keeps queued reports and destruction apart.
 */
#include "app/coordinator/Reachability.h"

#include "platform/reachability/NetworkStatus.h"

#include <QVariant>

#include <array>
#include <utility>

namespace {

// The error code a failed flag read carries; the platform has no code of its own for it.
constexpr qint32 kNoFlagsCode = -1;

struct FlagLetter {
    quint32 flag;
    char letter;
};
// The order here is the order of the columns in descriptionOfFlags.
constexpr std::array<FlagLetter, 7> kFlagLetters = {{
    {Reachability::kConnectionRequired, 'c'},
    {Reachability::kTransientConnection, 't'},
    {Reachability::kInterventionRequired, 'i'},
    {Reachability::kConnectionOnTraffic, 'C'},
    {Reachability::kConnectionOnDemand, 'D'},
    {Reachability::kIsLocalAddress, 'l'},
    {Reachability::kIsDirect, 'd'},
}};

} // namespace

std::unique_ptr<Reachability> Reachability::forDefaultRoute(platform::DispatchQueue* notificationQueue)
{
    auto status = std::make_shared<platform::NetworkStatus>();
    platform::NetworkStatus* raw = status.get();
    auto monitor = std::make_unique<Reachability>(
        [raw]() -> std::optional<quint32> { return raw->isOnline() ? kReachable : 0; }, notificationQueue);
    Reachability* target = monitor.get();
    QObject::connect(raw, &platform::NetworkStatus::onlineChanged, raw,
                     [target](bool online) { target->flagsChanged(online ? kReachable : 0); });
    monitor->m_networkStatus = std::move(status);
    return monitor;
}

Reachability::Reachability(FlagsSource source, platform::DispatchQueue* notificationQueue)
    : m_source(std::move(source)), m_notificationQueue(notificationQueue)
{
    m_life->monitor = this;
}

Reachability::~Reachability()
{
    stopNotifying();
    // Waits for a queued report being delivered on another thread, then makes later ones find no
    // monitor.
    QMutexLocker lock(&m_life->mutex);
    m_life->monitor = nullptr;
}

void Reachability::startNotifying()
{
    {
        // The lock is released before the queue is entered, because storeFlags takes the same
        // non-recursive mutex. The running mark is set before the first read so that flagsChanged
        // isn't turned away meanwhile.
        QMutexLocker lock(&m_mutex);
        if (m_notifierRunning)
            return;
        m_notifierRunning = true;
    }
    bool failed = false;
    m_serialQueue.sync([&] {
        const std::optional<quint32> read = m_source ? m_source() : std::nullopt;
        if (!read) {
            failed = true;
            return;
        }
        if (storeFlags(*read))
            reportChange();
    });
    if (failed) {
        stopNotifying();
        throw ReachabilityError(ReachabilityError::Kind::unableToGetFlags, kNoFlagsCode);
    }
}

void Reachability::stopNotifying()
{
    QMutexLocker lock(&m_mutex);
    m_notifierRunning = false;
}

bool Reachability::isNotifierRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_notifierRunning;
}

void Reachability::flagsChanged(quint32 flags)
{
    if (!isNotifierRunning())
        return;
    m_serialQueue.sync([&] {
        if (storeFlags(flags))
            reportChange();
    });
}

bool Reachability::storeFlags(quint32 flags)
{
    QMutexLocker lock(&m_mutex);
    // With nothing stored yet, a value counts as changed, even 0. From that state the sequence 2,
    // 2, 0 gives true, false, true.
    const bool changed = !m_flags || *m_flags != flags;
    m_flags = flags;
    return changed;
}

std::optional<quint32> Reachability::flags() const
{
    QMutexLocker lock(&m_mutex);
    return m_flags;
}

void Reachability::reportChange()
{
    if (!m_notificationQueue) {
        deliverReport();
        return;
    }
    m_notificationQueue->async([life = std::weak_ptr<Life>(m_life)] {
        const std::shared_ptr<Life> alive = life.lock();
        if (!alive)
            return;
        QMutexLocker lock(&alive->mutex);
        if (alive->monitor)
            alive->monitor->deliverReport();
    });
}

void Reachability::deliverReport()
{
    // The connection is worked out at delivery, so two quick changes waiting in the queue both
    // report the latest state.
    const Closure& closure = currentConnection() != Connection::unavailable ? whenReachable : whenUnreachable;
    if (closure)
        closure(*this);
    if (m_notificationCenter)
        m_notificationCenter->post(kReachabilityChanged, QVariant::fromValue(static_cast<void*>(this)));
}

Reachability::Connection Reachability::currentConnection()
{
    // While no flags are stored the source is read here, without a report. On the serial queue
    // itself this is skipped, as a sync onto the current queue would wait for itself.
    if (!flags() && !m_serialQueue.isCurrent()) {
        m_serialQueue.sync([&] {
            if (const std::optional<quint32> read = m_source ? m_source() : std::nullopt)
                storeFlags(*read);
        });
    }
    return connectionForFlags(flags());
}

QString Reachability::connectionDescription() { return descriptionOfConnection(currentConnection()); }

QString Reachability::flagsDescription() const
{
    const std::optional<quint32> current = flags();
    return current ? descriptionOfFlags(*current) : QStringLiteral("unavailable flags");
}

// Flags of 2 give wifi; 6 gives unavailable, since a connection is still required; 14 gives wifi,
// because that connection comes up on traffic; 30 adds the need for intervention and is
// unavailable again. Cellular is never returned.
Reachability::Connection Reachability::connectionForFlags(std::optional<quint32> flags)
{
    if (!flags || !(*flags & kReachable))
        return Connection::unavailable;
    if (!(*flags & kConnectionRequired))
        return Connection::wifi;
    const bool automatic = *flags & (kConnectionOnTraffic | kConnectionOnDemand);
    if (automatic && !(*flags & kInterventionRequired))
        return Connection::wifi;
    return Connection::unavailable;
}

QString Reachability::descriptionOfConnection(Connection connection)
{
    switch (connection) {
    case Connection::wifi:
        return QStringLiteral("WiFi");
    case Connection::cellular:
        return QStringLiteral("Cellular");
    case Connection::unavailable:
        break;
    }
    return QStringLiteral("No Connection");
}

// Flags of 2 read as "-R -------" and 6 as "-R c------"; the first dash is fixed.
QString Reachability::descriptionOfFlags(quint32 flags)
{
    QString text = QStringLiteral("-");
    text += (flags & kReachable) ? u'R' : u'-';
    text += u' ';
    for (const FlagLetter& entry : kFlagLetters)
        text += (flags & entry.flag) ? QChar::fromLatin1(entry.letter) : u'-';
    return text;
}
