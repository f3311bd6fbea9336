/*
 * Stands in for polkit on a test bus by claiming its service name and object path. Messages to
 * that path reach handleMessage, which records the question, looks the action up in the allowed
 * set and replies. The event loop of the thread that owns the object must run for a caller to get
 * its answer.
 */
#include "clone/service/tests/FakePolkitAuthority.h"

#include "clone/service/PolkitAuthority.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>

namespace qvclone::service::test {

namespace {

const QString kConnectionName = QStringLiteral("fake-polkit");

} // namespace

FakePolkitAuthority::FakePolkitAuthority(const QString& busAddress)
    : connection_(busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)
                                       : QDBusConnection::connectToBus(busAddress, kConnectionName))
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    qDBusRegisterMetaType<QMap<QString, QDBusVariant>>();
    // The object is exported only when the name was won, so isRegistered() covers both steps.
    registered_ = connection_.registerService(PolkitAuthority::kServiceName)
        && connection_.registerVirtualObject(PolkitAuthority::kObjectPath, this);
}

FakePolkitAuthority::~FakePolkitAuthority()
{
    connection_.unregisterObject(PolkitAuthority::kObjectPath);
    connection_.unregisterService(PolkitAuthority::kServiceName);
    // Without this, the next instance would get this old connection back by its name, whatever bus
    // address it asked for.
    QDBusConnection::disconnectFromBus(kConnectionName);
}

QString FakePolkitAuthority::introspect(const QString&) const
{
    return {};
}

bool FakePolkitAuthority::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.member() != QLatin1String("CheckAuthorization") || message.arguments().size() != 5)
        return false;
    ++calls;
    const auto subject = message.arguments().at(0).value<QDBusArgument>();
    QMap<QString, QDBusVariant> details;
    subject.beginStructure();
    subject >> lastSubjectKind >> details;
    subject.endStructure();
    // A subject without a "name" detail leaves this empty.
    lastSubjectName = details.value(QStringLiteral("name")).variant().toString();
    lastAction = message.arguments().at(1).toString();

    QDBusArgument result;
    result.beginStructure();
    // The three fields are authorised, challenge and details; challenge stays false, so a refusal
    // is final and offers no authentication.
    result << allowed_.contains(lastAction) << false << QMap<QString, QString>();
    result.endStructure();
    connection.send(message.createReply(QVariant::fromValue(result)));
    return true;
}

} // namespace qvclone::service::test
