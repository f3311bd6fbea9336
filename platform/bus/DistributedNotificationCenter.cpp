/*
 * Joins in-process observer lists to a broadcast D-Bus signal. A post goes only to the bus; the
 * signal comes back through one of two slots, and deliver() unpacks it and posts it to the
 * matching local centre, which calls the observers. Adding and removing observers keeps a count
 * per name, and only the steps from 0 to 1 and from 1 to 0 change what the bus is asked for.
 * m_mutex guards those counts, the registrations and the token counter; posting does not take it.
 */
#include "platform/bus/DistributedNotificationCenter.h"

#include "platform/bus/BusError.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/BusValues.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QStringList>

#include <utility>

namespace platform {

namespace {

// Positions in the signal's arguments (s name, s object, a{sv} user info).
enum SignalArgument { kNameArgument, kObjectArgument, kUserInfoArgument, kSignalArgumentCount };

QString busName() { return QString::fromLatin1(DistributedNotificationCenter::kBusName); }
QString signalName() { return QString::fromLatin1(DistributedNotificationCenter::kSignalName); }

// Derived once: services post for every file they transfer.
const QString& signalPath()
{
    // A function-local static is initialised by one thread only, so first posts from several
    // threads may meet here.
    static const QString path = busnames::objectPath(busName());
    return path;
}

const QString& signalInterface()
{
    static const QString interface = busnames::interfaceName(busName());
    return interface;
}

} // namespace

DistributedNotificationCenter::DistributedNotificationCenter(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{
}

DistributedNotificationCenter::~DistributedNotificationCenter()
{
    // Withdraws the rules of observers that were not removed. A name stays in the map only while
    // its count is above zero, so each entry has a rule to withdraw.
    std::lock_guard lock(m_mutex);
    for (const auto& [name, listeners] : m_listenersByName)
        setRule(name, false);
}

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    // Created once even if several threads come here together, and never deleted, so the reference
    // stays valid until the process ends.
    static DistributedNotificationCenter* center = [] {
        auto* created = new DistributedNotificationCenter();
        // Signals are received on the thread the centre lives in.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            // An object can only be pushed to another thread from the one it lives in, which is
            // the creating thread at this point.
            created->moveToThread(application->thread());
            // The direct connection makes flush() finish before the emission of aboutToQuit
            // returns, while the connection can still be used.
            QObject::connect(application, &QCoreApplication::aboutToQuit, created,
                             &DistributedNotificationCenter::flush, Qt::DirectConnection);
        }
        return created;
    }();
    return *center;
}

DistributedNotificationCenter::ObserverToken DistributedNotificationCenter::addObserver(
    const QString& name, const QString& object, Callback callback, DispatchQueue* queue)
{
    const QVariant objectFilter = object.isNull() ? QVariant() : QVariant(object);
    // The local observer is in place before the rule is requested, so a signal that arrives at
    // once finds it. This call is made without the lock.
    const NotificationCenter::ObserverToken inner =
        observersOf(name).addObserver(name, objectFilter, std::move(callback), queue);
    if (inner == 0)
        return 0;
    std::lock_guard lock(m_mutex);
    // A new name starts at 0, so its first observer sees 1 and asks for the rule; a second sees 2
    // and shares it. Two rules for one name would feed the same local centre twice.
    if (++m_listenersByName[name] == 1)
        setRule(name, true);
    // An inner token has a meaning only with the centre that issued it. Callers get a number from
    // one counter instead, and the stored name leads observersOf() back to the right centre.
    const ObserverToken token = m_nextToken++;
    m_registrations.emplace(token, Registration{name, inner});
    return token;
}

void DistributedNotificationCenter::removeObserver(ObserverToken token)
{
    Registration registration;
    {
        std::lock_guard lock(m_mutex);
        // Finding and erasing under one lock lets a single caller go on for a token; an unknown or
        // already removed token ends here.
        const auto found = m_registrations.find(token);
        if (found == m_registrations.end())
            return;
        registration = found->second;
        m_registrations.erase(found);
    }
    // Not under the lock: this waits for a running callback, which may add
    // or remove observers itself.
    observersOf(registration.name).removeObserver(registration.inner);
    std::lock_guard lock(m_mutex);
    const auto listeners = m_listenersByName.find(registration.name);
    // The entry must exist, as this registration is still counted in it. With two observers the
    // first removal leaves 1 and keeps the rule; the second reaches 0 and drops it.
    if (--listeners->second == 0) {
        setRule(registration.name, false);
        m_listenersByName.erase(listeners);
    }
}

NotificationCenter& DistributedNotificationCenter::observersOf(const QString& name)
{
    // Must agree with the slot setRule() picks for the same name, or a signal would be delivered
    // to the wrong list.
    return name.isEmpty() ? m_anyNameObservers : m_namedObservers;
}

void DistributedNotificationCenter::setRule(const QString& name, bool listening)
{
    // The bus compares the signal's first argument, the name, with the rule's.
    const QStringList nameMatch = name.isEmpty() ? QStringList() : QStringList{name};
    const char* slot = name.isEmpty() ? SLOT(receiveAnyName(QDBusMessage)) : SLOT(receiveNamed(QDBusMessage));
    if (!listening) {
        // Qt finds the connection to drop by these values, so they must equal those given to
        // connect().
        m_connection.disconnect(QString(), signalPath(), signalInterface(), signalName(), nameMatch, QString(), this,
                                slot);
        return;
    }
    if (!m_connection.connect(QString(), signalPath(), signalInterface(), signalName(), nameMatch, QString(), this,
                              slot)) {
        QV_LOG("cannot listen for the distributed notification '%s': %s", qPrintable(name),
               qPrintable(m_connection.lastError().message()));
    }
}

Error DistributedNotificationCenter::postNotification(const QString& name, const QString& object,
                                                      const QVariantMap& userInfo)
{
    bool ok = true;
    // Converted before the message is built, so nothing is sent when a value is refused.
    const QVariant busUserInfo = busvalues::toBus(userInfo, &ok);
    if (!ok) {
        return buserror::make(buserror::InvalidArguments,
                              QStringLiteral("User info of %1 cannot be sent").arg(name));
    }
    QDBusMessage message = QDBusMessage::createSignal(signalPath(), signalInterface(), signalName());
    // The order must follow SignalArgument, by which deliver() reads. A null object travels as an
    // empty string.
    message.setArguments({name, object, busUserInfo});
    // Success means that the message was queued, not that the bus has read it; flush() waits for
    // that.
    if (!m_connection.send(message)) {
        QV_LOG("cannot post %s: %s", qPrintable(name), qPrintable(m_connection.lastError().message()));
        return buserror::make(buserror::NotConnected, m_connection.lastError().message());
    }
    return {};
}

void DistributedNotificationCenter::flush()
{
    // The bus answers a call only after reading every message the connection
    // sent before it, so one round trip is enough.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // The reply is ignored: an error or a timeout just ends the wait. Block runs no event loop, so
    // slots on this thread are not entered from here.
    if (m_connection.isConnected())
        m_connection.call(ping, QDBus::Block, kFlushTimeoutMs);
}

void DistributedNotificationCenter::receiveNamed(const QDBusMessage& message)
{
    deliver(m_namedObservers, message);
}

void DistributedNotificationCenter::receiveAnyName(const QDBusMessage& message)
{
    deliver(m_anyNameObservers, message);
}

void DistributedNotificationCenter::deliver(NotificationCenter& observers, const QDBusMessage& message)
{
    // The user info arrives wrapped in a QDBusArgument and must be unwrapped before toMap() can
    // read it.
    const QVariantList arguments = busvalues::fromBus(message.arguments());
    // Signals of another shape are dropped before the arguments are indexed.
    if (arguments.size() != kSignalArgumentCount)
        return;
    // Turns the empty string back into no object, the reverse of what postNotification() sends.
    const QString object = arguments[kObjectArgument].toString();
    observers.post(arguments[kNameArgument].toString(), object.isEmpty() ? QVariant() : QVariant(object),
                   arguments[kUserInfoArgument].toMap());
}

} // namespace platform
