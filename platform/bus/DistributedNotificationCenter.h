#pragma once

#include "platform/error/Error.h"
#include "platform/notify/NotificationCenter.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <map>
#include <mutex>

class QDBusMessage;

namespace platform {

class DispatchQueue;

// Notifications between the processes of one user: a post is broadcast as one
// D-Bus signal (name, object, user info as a{sv}) on the session bus and
// reaches every process that observes it, the posting process's own
// observers included (they hear it back from the bus, like everyone else, so
// they are never called from inside post()).
//
// The object is a string ("qss", a local path, a JSON text ...); an empty one
// means none. A plain-name notification has no object and an empty user info.
//
// Observers follow platform::NotificationCenter's rules: an empty name hears
// every name, a null object every object; the callback runs on the Qt main
// thread, or on the given queue; once removeObserver() returns, it is not
// called again. Post from any thread; delivery needs the main thread's event
// loop running.
//
// The bus forwards to a process only the names its observers ask for (one
// match rule per observed name, a rule for every name only while an observer
// of every name exists): a process never reads the notifications of others,
// its own posts included, that nobody in it observes.
class DistributedNotificationCenter : public QObject {
    Q_OBJECT
public:
    using Callback = NotificationCenter::Callback;
    using ObserverToken = NotificationCenter::ObserverToken;

    // The name the signal travels under; interface and path derive from it.
    static constexpr char kBusName[] = "com.veltranic.QuarnDrive-Vask.DistributedNotifications";
    static constexpr char kSignalName[] = "Posted";

    // Listens on the given connection; use it from the main thread.
    explicit DistributedNotificationCenter(const QDBusConnection& connection = QDBusConnection::sessionBus(),
                                           QObject* parent = nullptr);
    ~DistributedNotificationCenter() override;

    // The process's centre on the session bus, created on first use (from any
    // thread, once a QCoreApplication exists) and living on the main thread.
    static DistributedNotificationCenter& defaultCenter();

    ObserverToken addObserver(const QString& name, const QString& object, Callback callback,
                              DispatchQueue* queue = nullptr);
    void removeObserver(ObserverToken token);

    // Fails when there is no bus or the user info holds a value that cannot cross it.
    Error postNotification(const QString& name, const QString& object = QString(),
                           const QVariantMap& userInfo = QVariantMap());
    // Waits (at most kFlushTimeout) until everything posted so far has reached
    // the bus. A process that posts and then exits must call it in between, or
    // its last posts may be lost with its connection; the default centre does
    // so by itself when the application's event loop ends.
    void flush();

    static constexpr int kFlushTimeoutMs = 5000;

private slots:
    void receiveNamed(const QDBusMessage& message);
    void receiveAnyName(const QDBusMessage& message);

private:
    struct Registration {
        QString name;
        NotificationCenter::ObserverToken inner;
    };

    // Each observed name has one rule and one connection of a slot, so a
    // notification reaches each observer once: the observers of one name
    // hear it through that name's rule, those of every name through theirs.
    NotificationCenter& observersOf(const QString& name);
    // Asks the bus for the name's notifications, or stops; under m_mutex.
    void setRule(const QString& name, bool listening);
    static void deliver(NotificationCenter& observers, const QDBusMessage& message);

    QDBusConnection m_connection;
    NotificationCenter m_namedObservers;
    NotificationCenter m_anyNameObservers;
    std::mutex m_mutex; // guards what follows; never held while an observer is removed
    std::map<ObserverToken, Registration> m_registrations;
    std::map<QString, int> m_listenersByName; // the empty name stands for every name
    ObserverToken m_nextToken = 1;
};

} // namespace platform
