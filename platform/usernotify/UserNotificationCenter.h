#pragma once

#include "platform/usernotify/UserNotification.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

namespace platform {

// Shows notifications to the user through the desktop's notification server
// (org.freedesktop.Notifications on the session bus). Delivery never blocks
// the caller: the request goes out at once and the answer comes back through
// the event loop. Where no notification server answers, a delivery does
// nothing but write one log line.
//
// Lives on the main thread; deliver() may be called from any thread. Action
// callbacks run on the main thread; they are forgotten once the server says
// the notification was closed.
class UserNotificationCenter : public QObject {
    Q_OBJECT
public:
    static constexpr char kServerName[] = "org.freedesktop.Notifications";
    static constexpr char kServerPath[] = "/org/freedesktop/Notifications";
    static constexpr int kCallTimeoutMs = 5000;

    // Every program's notifications name the application the user knows, with
    // its icon and its desktop entry (so the desktop groups them and finds
    // their settings), whichever background program sends them.
    static constexpr char kApplicationName[] = "QuarnDrive Vask";
    static constexpr char kApplicationIcon[] = "com.veltranic.QuarnDrive-Vask";
    static constexpr char kDesktopEntry[] = "com.veltranic.QuarnDrive-Vask";

    // appName is what the server shows as the sender (kApplicationName by default).
    explicit UserNotificationCenter(const QDBusConnection& connection = QDBusConnection::sessionBus(),
                                    QString appName = QString(), QObject* parent = nullptr);
    ~UserNotificationCenter() override;

    void deliver(const UserNotification& notification);

signals:
    // For observers (and tests): the server accepted a notification (with its
    // id), or could not be reached.
    void delivered(uint id);
    void notDelivered(const QString& reason);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    // Runs `then` once the server's capabilities are known (asked once).
    void withCapabilities(std::function<void()> then);
    void send(const UserNotification& notification);
    void notify(const UserNotification& notification);
    void onReply(QDBusPendingCallWatcher* watcher, const QList<UserNotification::Action>& actions);

    QDBusConnection m_connection;
    QString m_appName;
    QHash<uint, QList<UserNotification::Action>> m_actions;   // by notification id
    std::optional<bool> m_serverShowsActions;                  // nothing until the server said
    QList<std::function<void()>> m_waitingForCapabilities;
};

} // namespace platform
