/*
 * Asks polkit over D-Bus whether a peer may do an action and turns the answer into one boolean.
 * checkAuthorization sends the call without blocking, and a watcher passes the reply to
 * isAuthorised, whose result goes to the decision callback. Errors, timeouts and replies of
 * another shape come out as false.
 */
#include "clone/service/PolkitAuthority.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>

#include <cstdio>

namespace qvclone::service {

const QString PolkitAuthority::kServiceName = QStringLiteral("org.freedesktop.PolicyKit1");
const QString PolkitAuthority::kObjectPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString PolkitAuthority::kInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");

namespace {

const QString kCheckAuthorization = QStringLiteral("CheckAuthorization");
const QString kSubjectKind = QStringLiteral("system-bus-name");
const QString kSubjectNameKey = QStringLiteral("name");
// Lets polkit ask the person for a password when the action's default says so.
constexpr uint kAllowUserInteraction = 1;

// The subject (sa{sv}): the kind and its details.
QDBusArgument subjectOf(const QString& peerBusName)
{
    // Built by hand so that the wire type is exactly (sa{sv}): the name has to be wrapped in
    // QDBusVariant to become a v, and the begin and end calls must nest as the types do.
    QDBusArgument subject;
    subject.beginStructure();
    subject << kSubjectKind;
    subject.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    subject.beginMapEntry();
    subject << kSubjectNameKey << QDBusVariant(peerBusName);
    subject.endMapEntry();
    subject.endMap();
    subject.endStructure();
    return subject;
}

// The result (bba{ss}): authorised, challenge, details. Only its first field counts.
bool isAuthorised(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.signature() != QLatin1String("(bba{ss})"))
        return false;
    const auto result = reply.arguments().constFirst().value<QDBusArgument>();
    bool authorised = false;
    bool challenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> authorised >> challenge >> details;
    result.endStructure();
    return authorised;
}

} // namespace

PolkitAuthority::PolkitAuthority(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
{
    // Qt can only put this map type into a message once it is registered; the empty details
    // argument of the call needs it.
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

void PolkitAuthority::checkAuthorization(const QString& peerBusName, const QString& actionId, Decision decision)
{
    // Here the decision runs before this function returns, so a caller must be ready for its
    // callback at once.
    if (peerBusName.isEmpty() || !bus_.isConnected()) {
        decision(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kServiceName, kObjectPath, kInterface, kCheckAuthorization);
    call << QVariant::fromValue(subjectOf(peerBusName)) << actionId << QVariant::fromValue(QMap<QString, QString>())
         << kAllowUserInteraction << QString();
    // Two minutes give 120000 ms; the usual D-Bus limit of about 25 seconds could end the call
    // while someone is still typing.
    const int limit = static_cast<int>(std::chrono::milliseconds(kAnswerLimit).count());
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, limit), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [decision, actionId, watcher]() {
        const QDBusMessage reply = watcher->reply();
        watcher->deleteLater();
        if (reply.type() == QDBusMessage::ErrorMessage)
            std::fprintf(stderr, "polkit did not answer for %s: %s\n", qPrintable(actionId),
                qPrintable(reply.errorMessage()));
        decision(isAuthorised(reply));
    });
}

} // namespace qvclone::service
