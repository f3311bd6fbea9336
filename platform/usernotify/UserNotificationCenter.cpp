/*
 * Sends notifications as asynchronous D-Bus calls and routes the server's signals back to the
 * callbacks. A notification with buttons first waits until the server's capabilities are known;
 * then the Notify call goes out, and its reply supplies the id under which the actions are kept.
 * ActionInvoked finds the callbacks by that id, and NotificationClosed drops them. Apart from the
 * hand-over in deliver(), everything runs on the object's thread, so the members need no lock.
 */
#include "platform/usernotify/UserNotificationCenter.h"

#include "platform/log/Log.h"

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
const QString kActionsCapability = QStringLiteral("actions");
const QString kDesktopEntryHint = QStringLiteral("desktop-entry");

// notify() sends these keys and onActionInvoked() compares against them, so both must build them
// here; the first button is "action-0".
QString actionKey(qsizetype index)
{
    return QStringLiteral("action-%1").arg(index);
}

} // namespace

UserNotificationCenter::UserNotificationCenter(const QDBusConnection& connection, QString appName, QObject* parent)
    : QObject(parent),
      m_connection(connection),
      m_appName(appName.isEmpty() ? QString::fromUtf8(kApplicationName) : std::move(appName))
{
    const QString server = QString::fromLatin1(kServerName);
    const QString path = QString::fromLatin1(kServerPath);
    // Naming the server as the sender makes Qt pass on only signals from the owner of that name,
    // not those another process emits.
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
    // The lambda holds a copy, as the caller's notification may be gone when it runs.
    QMetaObject::invokeMethod(this, [this, notification] { send(notification); }, Qt::QueuedConnection);
}

void UserNotificationCenter::send(const UserNotification& notification)
{
    // A plain notice needs no capabilities, so it can overtake a question that is still waiting
    // for them.
    if (notification.actions.isEmpty()) {
        notify(notification);
        return;
    }
    withCapabilities([this, notification] {
        if (m_serverShowsActions.value_or(false)) {
            notify(notification);
            return;
        }
        QV_LOG("the notification server shows no buttons; \"%s\" is shown without them",
               qPrintable(notification.title));
        UserNotification plain = notification;
        plain.actions.clear();
        notify(plain);
        if (notification.actionsUnsupported)
            notification.actionsUnsupported();
    });
}

void UserNotificationCenter::withCapabilities(std::function<void()> then)
{
    if (m_serverShowsActions) {
        then();
        return;
    }
    m_waitingForCapabilities.append(std::move(then));
    // The list holds entries only while a question is under way, so the first caller asks and
    // later ones just wait with it.
    if (m_waitingForCapabilities.size() > 1)
        return;   // asked already
    const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kServerName),
                                                             QString::fromLatin1(kServerPath), kInterface,
                                                             QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        // No answer: the notification itself will find no server and say so.
        m_serverShowsActions = !reply.isError() && reply.value().contains(kActionsCapability);
        // The answer is set by now and the list emptied, so a callback that delivers again runs
        // straight through instead of joining the list being walked.
        const QList<std::function<void()>> waiting = std::exchange(m_waitingForCapabilities, {});
        for (const auto& then : waiting)
            then();
    });
}

void UserNotificationCenter::notify(const UserNotification& notification)
{
    // Actions travel as pairs of key and label.
    QStringList actions;
    // One button "Open" gives the two strings "action-0" and "Open".
    for (qsizetype i = 0; i < notification.actions.size(); ++i)
        actions << actionKey(i) << notification.actions[i].label;

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kServerName),
                                                       QString::fromLatin1(kServerPath), kInterface,
                                                       QStringLiteral("Notify"));
    const QVariantMap hints{{kDesktopEntryHint, QString::fromLatin1(kDesktopEntry)}};
    // Counted in milliseconds: an expiry of ten minutes is sent as 600000.
    const int expiry = notification.expiry ? int(notification.expiry->count()) : kServerDefaultExpiry;
    call.setArguments({m_appName, kNewNotification, QString::fromLatin1(kApplicationIcon), notification.title,
                       notification.informativeText, actions, hints, expiry});
    // The id exists only once the server has replied, so the actions travel with the watcher until
    // then.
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
    // Stored before the signal is emitted, so that a click following delivered() finds its
    // callback.
    if (!actions.isEmpty())
        m_actions.insert(reply.value(), actions);
    emit delivered(reply.value());
}

void UserNotificationCenter::onActionInvoked(uint id, const QString& key)
{
    // An unknown id, such as that of another program's notification, gives an empty list and
    // nothing runs. The copy keeps the loop valid when a callback leads to a change of m_actions.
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
