#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>

class QDBusServiceWatcher;

// Whether a file-manager extension listens for the status heartbeat: it owns
// a bus name in the listeners' namespace (FileManagerContract.h) while it
// does. Names are learnt without waiting (the bus's list is asked once,
// then its changes are followed). Use from the main thread.
class FileManagerListenerWatch : public QObject {
    Q_OBJECT
public:
    explicit FileManagerListenerWatch(const QDBusConnection& connection = QDBusConnection::sessionBus(),
                                      const QString& listenerNamespace = QString(), QObject* parent = nullptr);

    bool isListening() const { return !m_names.isEmpty(); }

signals:
    void listeningChanged(bool listening);

private:
    bool inNamespace(const QString& name) const;
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void setPresent(const QString& name, bool present);

    QDBusConnection m_connection;
    QString m_namespace;
    QDBusServiceWatcher* m_watcher = nullptr;
    QSet<QString> m_names;
};
