#pragma once

#include "clone/service/AQVCloneD.h"
#include "clone/service/PolkitAuthority.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>

namespace qvclone::service {

// The clone service's object on the system bus
// (interfaces/com.veltranic.mirrorhost.xml). Anyone on the bus may ask what
// runs; a call that starts or stops a clone is first put to polkit for the
// peer that sent it (its unique bus name, so polkit finds its user, session
// and process itself), on every call, and runs only when polkit says yes.
// A start that would erase its target needs the erase action as well.
//
// Lives on the service's main thread.
class MirrorHostBusObject : public QDBusVirtualObject {
    Q_OBJECT
public:
    MirrorHostBusObject(AQVCloneD& service, PolkitAuthority& authority, QObject* parent = nullptr);

    // The interface's introspection, as the XML in interfaces/ gives it.
    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void authorise(const QDBusMessage& message, const QStringList& actions, std::function<void(bool)> then);
    void startClone(const QDBusMessage& message, const QDBusConnection& connection);
    void stopClone(const QDBusMessage& message, const QDBusConnection& connection);

    AQVCloneD& service_;
    PolkitAuthority& authority_;
};

} // namespace qvclone::service
