#include "FakeStatusNotifierWatcher.h"

#include <QDBusConnection>

bool FakeStatusNotifierWatcher::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.registerObject(kObjectPath, this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        && bus.registerService(kServiceName);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
{
    // An item names either its bus name (path: the standard one) or its path (bus name: the sender).
    const bool isPath = service.startsWith(QLatin1Char('/'));
    m_items << (isPath ? message.service() + service : service + QStringLiteral("/StatusNotifierItem"));
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&)
{
}
