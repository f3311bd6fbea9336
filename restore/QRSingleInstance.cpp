/*
 * Decides by registering a bus name whether this process is the first. The winner keeps the name
 * and its object until destruction; a loser withdraws its object and calls activate() on the
 * holder.
 */
#include "restore/QRSingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

QRSingleInstance::QRSingleInstance(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{
}

QRSingleInstance::~QRSingleInstance()
{
    if (m_holdsName) {
        m_connection.unregisterObject(kObjectPath);
        m_connection.unregisterService(kBusName);
    }
}

bool QRSingleInstance::claim()
{
    if (!m_connection.isConnected())
        return true;
    // The object first, so a later start that finds the name finds it answering.
    m_connection.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots);
    if (m_connection.registerService(kBusName)) {
        m_holdsName = true;
        return true;
    }
    m_connection.unregisterObject(kObjectPath);
    QDBusMessage call = QDBusMessage::createMethodCall(kBusName, kObjectPath, kInterface, QStringLiteral("activate"));
    // The bus must not launch a new process if the holder quits just before this call.
    call.setAutoStartService(false);
    // The reply is ignored, so a silent holder costs two seconds at most.
    m_connection.call(call, QDBus::Block, int(kActivationTimeout.count()));
    return false;
}

void QRSingleInstance::activate() { emit activationRequested(); }
