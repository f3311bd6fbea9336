#pragma once

#include "platform/error/Error.h"

#include <QDBusVirtualObject>
#include <QMetaMethod>
#include <QMultiHash>
#include <QPointer>

#include <optional>

namespace platform {

class BusCaller;

// Serves a service's one QObject on the bus. Every call is checked first (the
// caller must run as this process's user; one that has left already passes
// only on a bus that runs as this user), then dispatched by name to one of
// the object's Q_SCRIPTABLE methods, with its arguments unwrapped into plain
// Qt values and its result, followed by its out-values (non-const reference
// parameters), sent back. A call marked "no reply expected" gets no reply,
// not even an error.
//
// Introspection shows the interface XML a generated adaptor carries (its
// "D-Bus Introspection" class info) besides the standard interfaces; the
// object has no properties, so Properties.GetAll answers an empty dictionary
// and Get/Set fail with UnknownProperty. Runs on the thread the dispatcher lives in, which must
// be the exported object's thread.
class BusObjectDispatcher : public QDBusVirtualObject {
    Q_OBJECT
public:
    BusObjectDispatcher(QObject* exported, QString serviceName, QObject* parent = nullptr);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    struct CallValues;
    static QString prepareValues(const QMetaMethod& method, const QVariantList& incoming, CallValues* values);
    static QVariantList answerOf(const QMetaMethod& method, const CallValues& values);
    // Where a call came from, for the service object's call context.
    struct CallOrigin {
        const BusCaller* caller;
        const QDBusMessage* message;
        const QDBusConnection* connection;
    };
    // *deferred: the object took the answer over (BusCallContext::deferReply).
    Error invoke(const QMetaMethod& method, CallValues* values, const CallOrigin& origin, bool* deferred);
    void answerProperties(const QDBusMessage& message, const QDBusConnection& connection) const;
    bool isCallerAllowed(const QDBusMessage& message, const QDBusConnection& connection, uint* uid) const;
    // Whether the bus daemon itself runs as this process's user; asked once.
    bool busRunsAsThisUser(const QDBusConnection& connection) const;
    const QMetaMethod* findMethod(const QString& name, qsizetype argumentCount) const;
    void dispatch(const QMetaMethod& method, const QDBusMessage& message, const BusCaller& caller,
                  const QDBusConnection& connection);
    void reply(const QDBusMessage& message, const QDBusConnection& connection, const QDBusMessage& answer) const;
    void replyWithError(const QDBusMessage& message, const QDBusConnection& connection,
                        const QString& errorName, const QString& text) const;

    QPointer<QObject> m_exported;
    QString m_serviceName;
    QString m_interface;
    QString m_errorName;
    QMultiHash<QString, QMetaMethod> m_methods;
    mutable std::optional<uint> m_busUser;
};

} // namespace platform
