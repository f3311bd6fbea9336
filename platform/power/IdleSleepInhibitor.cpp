/*
 * Asks the login manager over D-Bus for an inhibitor lock and keeps the returned descriptor in
 * m_lock. Whether that descriptor is valid is the only record of the lock being held, and m_mutex
 * guards each access to it.
 */
#include "platform/power/IdleSleepInhibitor.h"

#include "platform/log/Log.h"

#include <QDBusMessage>
#include <QMutexLocker>

#include <utility>

namespace platform {

IdleSleepInhibitor::IdleSleepInhibitor(QString who, const QDBusConnection& systemBus)
    : m_who(std::move(who)), m_bus(systemBus)
{
}

IdleSleepInhibitor::~IdleSleepInhibitor()
{
    release();
}

bool IdleSleepInhibitor::acquire(const QString& why)
{
    // Held across the blocking call, so two threads cannot both request a lock; release and
    // isActive may wait until the call ends.
    QMutexLocker locker(&m_mutex);
    // A repeated acquire keeps the first lock and its reason; a single release ends it.
    if (m_lock.isValid())
        return true;
    if (!m_bus.isConnected()) {
        QV_LOG("no system bus: idle sleep is not inhibited");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kLoginName), QString::fromLatin1(kLoginPath),
                                                       QString::fromLatin1(kLoginInterface), QStringLiteral("Inhibit"));
    call.setArguments({QString::fromLatin1(kWhat), m_who, why, QString::fromLatin1(kMode)});
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    const QVariantList values = reply.arguments();
    // Errors and timeouts are not ReplyMessage. The emptiness test must precede first().
    if (reply.type() != QDBusMessage::ReplyMessage || values.isEmpty()
        || !values.first().canConvert<QDBusUnixFileDescriptor>()) {
        QV_LOG("no login manager (%s): idle sleep is not inhibited", qPrintable(reply.errorName()));
        return false;
    }
    m_lock = values.first().value<QDBusUnixFileDescriptor>();
    return m_lock.isValid();
}

void IdleSleepInhibitor::release()
{
    QMutexLocker locker(&m_mutex);
    // Closing the last copy of the descriptor ends the lock.
    m_lock = QDBusUnixFileDescriptor();
}

bool IdleSleepInhibitor::isActive() const
{
    QMutexLocker locker(&m_mutex);
    return m_lock.isValid();
}

} // namespace platform
