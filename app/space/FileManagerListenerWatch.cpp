/*
 * Tracks which bus names in one namespace have an owner and reports when the first appears or the
 * last goes. Two sources feed the same set of names through setPresent(): a single asynchronous
 * ListNames call for names that were there before, and the service watcher for later changes.
 */
#include "app/space/FileManagerListenerWatch.h"

#include "interfaces/FileManagerContract.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace {
constexpr int kListNamesTimeoutMs = 2000;
}

FileManagerListenerWatch::FileManagerListenerWatch(const QDBusConnection& connection, const QString& listenerNamespace,
                                                   QObject* parent)
    : QObject(parent),
      m_connection(connection),
      m_namespace(listenerNamespace.isEmpty() ? filemanagercontract::kListenerNamespace : listenerNamespace)
{
    // Without a bus there is no watcher and no list call: the object stays at "not listening" and
    // emits nothing.
    if (!m_connection.isConnected())
        return;
    // A pattern ending in "*" follows the name and every name below it.
    m_watcher = new QDBusServiceWatcher(m_namespace + QLatin1Char('*'), m_connection,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    // Connected before the list is asked for, so a name that appears in between is not missed.
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &FileManagerListenerWatch::nameOwnerChanged);
    QDBusMessage list = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    auto* pending = new QDBusPendingCallWatcher(m_connection.asyncCall(list, kListNamesTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QStringList> reply = *call;
        call->deleteLater();
        // On an error or timeout the names already there stay unknown, but later changes still
        // arrive through the watcher.
        if (reply.isError())
            return;
        for (const QString& name : reply.value()) {
            if (inNamespace(name))
                setPresent(name, true);
        }
    });
}

bool FileManagerListenerWatch::inNamespace(const QString& name) const
{
    // The dot keeps out names that merely begin alike: for namespace "a.b", "a.b.c" belongs and
    // "a.bc" does not.
    return name == m_namespace || name.startsWith(m_namespace + QLatin1Char('.'));
}

void FileManagerListenerWatch::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner)
{
    // An empty new owner means that the name was given up.
    if (inNamespace(name))
        setPresent(name, !newOwner.isEmpty());
}

void FileManagerListenerWatch::setPresent(const QString& name, bool present)
{
    // Compared before and after, so only a change between empty and not empty is signalled. With
    // two names present, losing one emits nothing and losing the second emits false; a name
    // reported twice changes nothing.
    const bool before = isListening();
    if (present)
        m_names.insert(name);
    else
        m_names.remove(name);
    if (before != isListening())
        emit listeningChanged(isListening());
}
