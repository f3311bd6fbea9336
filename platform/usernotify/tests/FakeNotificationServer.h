/*
 * Answers Notify and GetCapabilities on a bus connection of its own and sends signals on request,
 * so that the center under test talks to it over the bus as to a separate program. A test sets the
 * capabilities before it delivers anything, calls start(), reads the recorded calls from shown,
 * and plays the user's part with emitSignal().
 */
#pragma once

#include "platform/usernotify/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace platform::testing {

// A notification server of the desktop, as small as the tests need: it
// records what it is asked to show and can say that the user clicked.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify() fills this by position, and the order differs from that of its arguments: the icon
    // comes after the actions here. A moved field must be moved there too.
    struct Shown {
        QString appName, summary, body;
        QStringList actions;
        QString icon;
        QVariantMap hints;
        int expiry = 0;
    };

    explicit FakeNotificationServer(const QString& connectionName)
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
    }
    ~FakeNotificationServer() override
    {
        m_connection.unregisterService(QString::fromLatin1(platform::UserNotificationCenter::kServerName));
        m_connection.unregisterObject(QString::fromLatin1(platform::UserNotificationCenter::kServerPath));
        QDBusConnection::disconnectFromBus(m_connection.name());
    }
    bool start()
    {
        // The object is registered first, so that a caller who sees the name finds something
        // behind it.
        return m_connection.registerObject(QString::fromLatin1(platform::UserNotificationCenter::kServerPath), this, QDBusConnection::ExportScriptableSlots)
            && m_connection.registerService(QString::fromLatin1(platform::UserNotificationCenter::kServerName));
    }
    void emitSignal(const QString& name, const QVariantList& arguments)
    {
        // The second argument is the interface, which has the same text as the service name.
        QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(platform::UserNotificationCenter::kServerPath), QString::fromLatin1(platform::UserNotificationCenter::kServerName), name);
        message.setArguments(arguments);
        m_connection.send(message);
    }

    QList<Shown> shown;
    // What the server says it can do; a server without "actions" shows no buttons.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    int capabilityQuestions = 0;

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint, const QString& icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int expiry)
    {
        shown.append({appName, summary, body, actions, icon, hints, expiry});
        // The size after the append serves as the id: 1 for the first call, 2 for the second, so
        // shown[id - 1] is the matching record.
        return uint(shown.size());
    }
    Q_SCRIPTABLE QStringList GetCapabilities()
    {
        ++capabilityQuestions;
        return capabilities;
    }

private:
    QDBusConnection m_connection;
};

} // namespace platform::testing
