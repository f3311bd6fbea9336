#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QStringList>

// The desktop's tray as a program sees it on the session bus: the
// StatusNotifierWatcher with a host registered. It records the items that
// register, as "<bus name><object path>".
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)

public:
    static inline const QString kServiceName = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString kObjectPath = QStringLiteral("/StatusNotifierWatcher");

    // Takes the watcher's name on the session bus; false when that fails.
    bool start();

    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const { return m_items; }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
    void RegisterStatusNotifierHost(const QString& service);

private:
    QStringList m_items;
};
