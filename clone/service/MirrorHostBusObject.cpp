/*
 * Dispatches D-Bus method calls to the clone service, answering queries directly and putting
 * starts and stops to polkit first. handleMessage picks the branch by member name; startClone and
 * stopClone hand authorise the actions to check and a continuation that runs the work or reports
 * the refusal. The two differ in when they answer: a valid start is answered before the check, a
 * stop after the work.
 */
#include "clone/service/MirrorHostBusObject.h"

#include "clone/service/MirrorHostIntrospection.h"
#include "interfaces/CloneServiceContract.h"
#include "platform/log/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <memory>

namespace qvclone::service {

namespace {

const QString kAccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kNotAuthorised = QStringLiteral("Not authorised to %1.");
const QString kStartDenied = QStringLiteral("Not authorised to clone or erase volumes.");

// The <interface> element of the XML: what introspection shows under the object.
QString interfaceXml()
{
    const QString xml = QString::fromUtf8(kMirrorHostIntrospection);
    const qsizetype begin = xml.indexOf(QLatin1String("<interface"));
    const QLatin1String endTag("</interface>");
    const qsizetype end = xml.indexOf(endTag);
    // A missing marker gives -1. If only the end tag is missing, end is -1 and falls below begin,
    // so that case yields an empty text too instead of a wrong slice.
    if (begin < 0 || end < begin)
        return QString();
    return xml.mid(begin, end + endTag.size() - begin) + QLatin1Char('\n');
}

// An a{sv} argument as a map; nothing when the call carries something else.
std::optional<QVariantMap> optionsOf(const QDBusMessage& message)
{
    // The signature is compared as well as the count, because a map of another type, such as
    // a{ss}, would also be one argument.
    if (message.arguments().size() != 1 || message.signature() != QLatin1String("a{sv}"))
        return std::nullopt;
    return qdbus_cast<QVariantMap>(message.arguments().constFirst());
}

void reply(const QDBusConnection& connection, const QDBusMessage& message, const QVariantList& values = {})
{
    if (!message.isReplyRequired())
        return;
    QDBusMessage answer = message.createReply(values);
    QDBusConnection(connection).send(answer);
}

void replyError(const QDBusConnection& connection, const QDBusMessage& message, const QString& name,
    const QString& text)
{
    if (message.isReplyRequired())
        QDBusConnection(connection).send(message.createErrorReply(name, text));
}

} // namespace

MirrorHostBusObject::MirrorHostBusObject(AQVCloneD& service, PolkitAuthority& authority, QObject* parent)
    : QDBusVirtualObject(parent)
    , service_(service)
    , authority_(authority)
{
}

QString MirrorHostBusObject::introspect(const QString&) const
{
    return interfaceXml();
}

bool MirrorHostBusObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // D-Bus lets a method call leave out its interface, so an empty one is accepted and the member
    // name alone decides. Returning false tells Qt that this object did not handle the call.
    if (!message.interface().isEmpty() && message.interface() != kCloneServiceInterface)
        return false;
    const QString member = message.member();
    if (member == QLatin1String("isExecuting"))
        reply(connection, message, {service_.isExecuting()});
    else if (member == QLatin1String("currentCloneInfo"))
        reply(connection, message, {service_.currentCloneInfo()});
    else if (member == QLatin1String("cloneOptions") || member == QLatin1String("isCloning"))
        reply(connection, message, {QVariantMap()});
    else if (member == QLatin1String("reloadConfiguration"))
        reply(connection, message);
    else if (member == QLatin1String("startCloneWithOptions"))
        startClone(message, connection);
    else if (member == QLatin1String("stopClone"))
        stopClone(message, connection);
    else
        return false;
    return true;
}

// Asks polkit about each action in turn; `then` learns whether all were granted.
void MirrorHostBusObject::authorise(const QDBusMessage& message, const QStringList& actions,
    std::function<void(bool)> then)
{
    // The recursion ends here: an empty list counts as granted. With two actions A and B, the
    // calls carry [A, B], then [B], then [], and only the last passes true; a refusal of A ends
    // the chain without asking about B.
    if (actions.isEmpty()) {
        then(true);
        return;
    }
    const QString action = actions.constFirst();
    const QStringList rest = actions.mid(1);
    // The answer can arrive after this function has returned, so the lambda keeps its own copies
    // of the message, the remaining actions and the continuation.
    authority_.checkAuthorization(message.service(), action,
        [this, message, action, rest, then = std::move(then)](bool authorised) {
            if (!authorised) {
                QV_WARNING("%s is not authorised for %s", qPrintable(message.service()), qPrintable(action));
                then(false);
                return;
            }
            authorise(message, rest, then);
        });
}

// A start is one-way: the caller is answered at once (when it asked for an
// answer at all) and learns the rest from the signals, a refusal included.
void MirrorHostBusObject::startClone(const QDBusMessage& message, const QDBusConnection& connection)
{
    const std::optional<QVariantMap> options = optionsOf(message);
    if (!options) {
        replyError(connection, message, kInvalidArgs, QStringLiteral("startCloneWithOptions takes one a{sv}."));
        return;
    }
    // Answered before the check, so the caller does not wait while polkit prompts for a password.
    // From here on a refusal can no longer be an error reply.
    reply(connection, message);
    authorise(message, service_.actionsForStart(*options), [this, options](bool authorised) {
        if (authorised) {
            service_.startCloneWithOptions(*options);
            return;
        }
        CloneRunFacts facts;
        facts.incremental = options->value(kCloneOptionIncremental).toBool();
        facts.taskName = options->value(kCloneOptionTaskName).toString();
        service_.cloneFailed(facts, kStartDenied);
    });
}

// The caller waits for a stop until it has run (or was refused).
void MirrorHostBusObject::stopClone(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Marks the reply as coming later, since polkit may take up to two minutes. Both paths in the
    // continuation must therefore answer, or a caller that expects a reply waits until its own
    // time limit.
    message.setDelayedReply(true);
    authorise(message, {kCloneActionClone}, [this, message, connection](bool authorised) {
        if (!authorised) {
            replyError(connection, message, kAccessDenied, kNotAuthorised.arg(QStringLiteral("stop a clone")));
            return;
        }
        service_.stopClone();
        reply(connection, message);
    });
}

} // namespace qvclone::service
