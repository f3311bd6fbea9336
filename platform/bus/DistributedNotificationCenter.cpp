#include "platform/bus/DistributedNotificationCenter.h"

#include "platform/bus/BusError.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/BusValues.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <utility>

namespace platform {

namespace {

// Positions in the signal's arguments (s name, s object, a{sv} user info).
enum SignalArgument { kNameArgument, kObjectArgument, kUserInfoArgument, kSignalArgumentCount };

QString busName() { return QString::fromLatin1(DistributedNotificationCenter::kBusName); }
QString signalName() { return QString::fromLatin1(DistributedNotificationCenter::kSignalName); }

} // namespace

DistributedNotificationCenter::DistributedNotificationCenter(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{
    const bool listening = m_connection.connect(QString(), busnames::objectPath(busName()),
                                                busnames::interfaceName(busName()), signalName(), this,
                                                SLOT(receive(QDBusMessage)));
    if (!listening)
        QV_LOG("cannot listen for distributed notifications: %s", qPrintable(m_connection.lastError().message()));
}

DistributedNotificationCenter::~DistributedNotificationCenter()
{
    m_connection.disconnect(QString(), busnames::objectPath(busName()), busnames::interfaceName(busName()),
                            signalName(), this, SLOT(receive(QDBusMessage)));
}

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    static DistributedNotificationCenter* center = [] {
        auto* created = new DistributedNotificationCenter();
        // Signals are received on the thread the centre lives in.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            created->moveToThread(application->thread());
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
    return m_observers.addObserver(name, objectFilter, std::move(callback), queue);
}

void DistributedNotificationCenter::removeObserver(ObserverToken token)
{
    m_observers.removeObserver(token);
}

Error DistributedNotificationCenter::postNotification(const QString& name, const QString& object,
                                                      const QVariantMap& userInfo)
{
    bool ok = true;
    const QVariant busUserInfo = busvalues::toBus(userInfo, &ok);
    if (!ok) {
        return buserror::make(buserror::InvalidArguments,
                              QStringLiteral("User info of %1 cannot be sent").arg(name));
    }
    QDBusMessage message = QDBusMessage::createSignal(busnames::objectPath(busName()),
                                                      busnames::interfaceName(busName()), signalName());
    message.setArguments({name, object, busUserInfo});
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
    if (m_connection.isConnected())
        m_connection.call(ping, QDBus::Block, kFlushTimeoutMs);
}

void DistributedNotificationCenter::receive(const QDBusMessage& message)
{
    const QVariantList arguments = busvalues::fromBus(message.arguments());
    if (arguments.size() != kSignalArgumentCount)
        return;
    const QString object = arguments[kObjectArgument].toString();
    m_observers.post(arguments[kNameArgument].toString(), object.isEmpty() ? QVariant() : QVariant(object),
                     arguments[kUserInfoArgument].toMap());
}

} // namespace platform
