#pragma once

#include "platform/error/Error.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QTimer;

namespace platform {

class BusObjectDispatcher;

// The service side of the service bus: puts one object on the session bus
// under the service's name, at the object path and interface derived from
// that name (platform/bus/BusNames.h). A service program builds its one
// service object, hands it to a BusService and calls start(); every client of
// the service then talks to that same object.
//
// Only the object's public Q_SCRIPTABLE methods can be called; a method may
// take and return the values of platform/bus/BusValues.h, give out-values
// through non-const reference parameters, and report an error or ask who is
// calling through platform::BusCallContext. Calls run one at a time on the
// thread of the BusService, which must be the object's thread; callers of
// another user are refused.
class BusService : public QObject {
    Q_OBJECT
public:
    BusService(QString serviceName, QObject* exported,
               const QDBusConnection& connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~BusService() override;

    // Registers the object, then takes the name (so a call that started the
    // program by activation finds the object in place). Fails when there is no
    // bus or another process holds the name.
    Error start();
    // Gives the name and the object up; also done by the destructor.
    void stop();

signals:
    // The bus connection went away (the session ended or its bus daemon
    // died) while the service was started: no client can reach the service
    // again, so the program should end.
    void connectionLost();

public:
    QString serviceName() const { return m_serviceName; }

private:
    void checkConnection();

    QString m_serviceName;
    QDBusConnection m_connection;
    BusObjectDispatcher* m_dispatcher = nullptr;
    QTimer* m_connectionCheck = nullptr;
    bool m_started = false;
};

} // namespace platform
