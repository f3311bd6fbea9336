#include "platform/usernotify/UserNotificationCenter.h"

#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <utility>

namespace platform {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Let the server choose how long the notification stays.
constexpr int kServerDefaultExpiry = -1;
constexpr uint kNewNotification = 0;

QString actionKey(qsizetype index)
{
    return QStringLiteral("action-%1").arg(index);
}

} // namespace

UserNotificationCenter::UserNotificationCenter(const QDBusConnection& connection, QString appName, QObject* parent)
    : QObject(parent),
      m_connection(connection),
      m_appName(appName.isEmpty() ? QCoreApplication::applicationName() : std::move(appName))
{
    const QString server = QString::fromLatin1(kServerName);
    const QString path = QString::fromLatin1(kServerPath);
    m_connection.connect(server, path, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(server, path, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
}

UserNotificationCenter::~UserNotificationCenter() = default;

void UserNotificationCenter::deliver(const UserNotification& notification)
{
    if (QThread::currentThread() == thread()) {
        send(notification);
        return;
    }
    QMetaObject::invokeMethod(this, [this, notification] { send(notification); }, Qt::QueuedConnection);
}

void UserNotificationCenter::send(const UserNotification& notification)
{
    // Actions travel as pairs of key and label.
    QStringList actions;
    for (qsizetype i = 0; i < notification.actions.size(); ++i)
        actions << actionKey(i) << notification.actions[i].label;

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kServerName),
                                                       QString::fromLatin1(kServerPath), kInterface,
                                                       QStringLiteral("Notify"));
    call.setArguments({m_appName, kNewNotification, QString(), notification.title, notification.informativeText,
                       actions, QVariantMap(), kServerDefaultExpiry});
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, actions = notification.actions](QDBusPendingCallWatcher* finished) { onReply(finished, actions); });
}

void UserNotificationCenter::onReply(QDBusPendingCallWatcher* watcher, const QList<UserNotification::Action>& actions)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        QV_LOG("no notification server answers (%s); notification not shown", qPrintable(reply.error().name()));
        emit notDelivered(reply.error().name());
        return;
    }
    if (!actions.isEmpty())
        m_actions.insert(reply.value(), actions);
    emit delivered(reply.value());
}

void UserNotificationCenter::onActionInvoked(uint id, const QString& key)
{
    const QList<UserNotification::Action> actions = m_actions.value(id);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (key == actionKey(i) && actions[i].callback)
            actions[i].callback();
    }
}

void UserNotificationCenter::onNotificationClosed(uint id, uint)
{
    m_actions.remove(id);
}

} // namespace platform
