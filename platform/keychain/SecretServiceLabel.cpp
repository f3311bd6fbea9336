/*
 * Labels the stored items of one service and account over D-Bus. apply() first checks that the
 * secret service is on the session bus, then searches for the items by their attributes and sets
 * the Label property of each one found. A failure in either step ends up in one problem text,
 * which is logged once and makes the result false.
 */
#include "platform/keychain/SecretServiceLabel.h"

#include "platform/log/Log.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>

namespace platform {

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// How QtKeychain's items are found: its attributes for the account and service.
const QString kAccountAttribute = QStringLiteral("user");
const QString kServiceAttribute = QStringLiteral("server");

using Attributes = QMap<QString, QString>;

// Blocks the calling thread. The limit holds for each message, not for the whole of apply(): with
// 10000 ms, a search and two items can take up to 30 seconds here.
QDBusMessage call(const QDBusMessage& message, std::chrono::milliseconds timeout)
{
    return QDBusConnection::sessionBus().call(message, QDBus::Block, int(timeout.count()));
}

// The unlocked items holding the account's password for the service.
QList<QDBusObjectPath> itemsOf(const QString& service, const QString& account, std::chrono::milliseconds timeout,
                               QString* problem)
{
    // QtDBus can send this map only once its type is registered, so this comes before the search
    // is filled. Registering again is harmless.
    qDBusRegisterMetaType<Attributes>();
    QDBusMessage search =
        QDBusMessage::createMethodCall(kSecretService, kServicePath, kServiceInterface, QStringLiteral("SearchItems"));
    search << QVariant::fromValue(Attributes{{kAccountAttribute, account}, {kServiceAttribute, service}});
    const QDBusMessage reply = call(search, timeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *problem = reply.errorMessage();
        return {};
    }
    return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
}

} // namespace

QString SecretServiceLabel::labelFor(const QString& service, const QString& account)
{
    // One arg() call fills both places, so a "%2" inside the service name is left as it is. "mail"
    // and "anna" give "mail (anna)".
    return QStringLiteral("%1 (%2)").arg(service, account);
}

bool SecretServiceLabel::apply(const QString& service, const QString& account, std::chrono::milliseconds timeout)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // With another store in use there is nothing to label, which counts as success.
    if (!bus || !bus->isServiceRegistered(kSecretService))
        return true;
    QString problem;
    const QList<QDBusObjectPath> items = itemsOf(service, account, timeout, &problem);
    // A search that finds nothing leaves the problem empty, so it also counts as success.
    bool labelled = problem.isEmpty();
    for (const QDBusObjectPath& item : items) {
        QDBusMessage set =
            QDBusMessage::createMethodCall(kSecretService, item.path(), kPropertiesInterface, QStringLiteral("Set"));
        // The Set method expects a D-Bus variant; without the QDBusVariant wrapper the label would
        // go out as a plain string.
        set << kItemInterface << QStringLiteral("Label") << QVariant::fromValue(QDBusVariant(labelFor(service, account)));
        const QDBusMessage reply = call(set, timeout);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            problem = reply.errorMessage();
            // The loop goes on, so one refused item does not keep the others from their label; the
            // log shows the last failure.
            labelled = false;
        }
    }
    // The account stays out of the log, as everywhere in the keychain layer.
    if (!labelled)
        QV_LOG("keychain label for %s not set: %s", qPrintable(service), qPrintable(problem));
    return labelled;
}

} // namespace platform
