#include "platform/bus/BusObjectDispatcher.h"

#include "platform/bus/BusCallContext.h"
#include "platform/bus/BusCaller.h"
#include "platform/bus/BusError.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/BusValues.h"
#include "platform/log/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include <array>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// QMetaMethod::invoke takes at most this many arguments.
constexpr int kMaximumParameters = 10;

// The standard interfaces every object answers besides the service's own.
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPeer = QStringLiteral("org.freedesktop.DBus.Peer");
const QString kBusDaemon = QStringLiteral("org.freedesktop.DBus");
const QString kNameHasNoOwner = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");

// Where a generated adaptor keeps its interface's introspection XML.
constexpr char kIntrospectionInfo[] = "D-Bus Introspection";
constexpr char kInterfaceInfo[] = "D-Bus Interface";

QString classInfo(const QObject* object, const char* name)
{
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfClassInfo(name);
    return index < 0 ? QString() : QString::fromUtf8(meta->classInfo(index).value());
}

bool isOutParameter(const QByteArray& typeName)
{
    return typeName.endsWith('&');
}

// Incoming values are accepted when they are of the parameter's type or when
// the two differ only in number width or list form; anything else would be
// turned silently into an empty value by QVariant::convert. A boolean is no
// number here: the bus tells them apart, and 2 is neither true nor false.
bool convertArgument(QVariant* value, QMetaType target)
{
    if (target.id() == QMetaType::QVariant || value->metaType() == target)
        return true;
    const auto isNumber = [](int type) {
        switch (type) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
        case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Short:
        case QMetaType::UShort: case QMetaType::UChar:
            return true;
        default:
            return false;
        }
    };
    const auto isList = [](int type) {
        return type == QMetaType::QVariantList || type == QMetaType::QStringList;
    };
    const int from = value->metaType().id();
    const bool compatible = (isNumber(from) && isNumber(target.id())) || (isList(from) && isList(target.id()));
    return compatible && value->convert(target);
}

// Where QMetaMethod::invoke reads or writes a value of `type`: a QVariant
// parameter is the variant itself, any other the value inside it.
void* storage(QVariant* value, QMetaType type)
{
    return type.id() == QMetaType::QVariant ? static_cast<void*>(value) : value->data();
}

} // namespace

// The values of one call where QMetaMethod::invoke reads and writes them:
// every parameter (incoming values, then out-values the method fills in
// through its reference parameters) and the result.
struct BusObjectDispatcher::CallValues {
    // The parameters' type names: the arguments point into them until the call is over.
    QList<QByteArray> typeNames;
    std::vector<QVariant> parameters;
    QVariant result;
    std::array<QGenericArgument, kMaximumParameters> arguments;
    QGenericReturnArgument returnArgument;
};

// Empty when every incoming value fits its parameter, else which one does not.
QString BusObjectDispatcher::prepareValues(const QMetaMethod& method, const QVariantList& incoming,
                                           CallValues* values)
{
    values->typeNames = method.parameterTypes();
    const QList<QByteArray>& typeNames = values->typeNames;
    values->parameters.resize(typeNames.size());
    qsizetype nextIncoming = 0;
    for (int i = 0; i < typeNames.size(); ++i) {
        QByteArray type = typeNames[i];
        const bool out = isOutParameter(type);
        if (out)
            type.chop(1);
        const QMetaType metaType = QMetaType::fromName(type);
        QVariant& value = values->parameters[i];
        if (!out) {
            value = incoming.value(nextIncoming++);
            if (!convertArgument(&value, metaType))
                return QStringLiteral("Argument %1 is not a %2").arg(i + 1).arg(QString::fromLatin1(type));
        } else if (metaType.id() != QMetaType::QVariant) {
            value = QVariant(metaType);
        }
        values->arguments[i] = QGenericArgument(typeNames[i].constData(), storage(&value, metaType));
    }
    const QMetaType returnType = method.returnMetaType();
    if (returnType.id() != QMetaType::Void) {
        if (returnType.id() != QMetaType::QVariant)
            values->result = QVariant(returnType);
        values->returnArgument = QGenericReturnArgument(method.typeName(), storage(&values->result, returnType));
    }
    return {};
}

// The reply's values: the result, then the out-values in parameter order.
QVariantList BusObjectDispatcher::answerOf(const QMetaMethod& method, const CallValues& values)
{
    QVariantList answer;
    // A method declared to return a QVariant may answer "no value".
    if (method.returnMetaType().id() != QMetaType::Void && values.result.isValid())
        answer.append(values.result);
    const QList<QByteArray> typeNames = method.parameterTypes();
    for (int i = 0; i < typeNames.size(); ++i) {
        if (isOutParameter(typeNames[i]))
            answer.append(values.parameters[i]);
    }
    return answer;
}

BusObjectDispatcher::BusObjectDispatcher(QObject* exported, QString serviceName, QObject* parent)
    : QDBusVirtualObject(parent),
      m_exported(exported),
      m_serviceName(std::move(serviceName)),
      m_interface(busnames::interfaceName(m_serviceName)),
      m_errorName(busnames::errorName(m_serviceName))
{
    // Only what the service's own class marks Q_SCRIPTABLE is reachable:
    // QObject's own slots (deleteLater ...) and internal slots stay private.
    const QMetaObject* meta = exported->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal || method.access() != QMetaMethod::Public
            || !(method.attributes() & QMetaMethod::Scriptable))
            continue;
        if (method.parameterCount() > kMaximumParameters) {
            QV_LOG("%s takes too many parameters to be called over the bus", method.methodSignature().constData());
            continue;
        }
        m_methods.insert(QString::fromLatin1(method.name()), method);
    }
    const QString declared = classInfo(exported, kInterfaceInfo);
    if (!declared.isEmpty() && declared != m_interface)
        QV_LOG("%s declares interface %s but is served as %s", meta->className(), qPrintable(declared),
               qPrintable(m_interface));
}

// Qt DBus answers Introspect itself (handleMessage leaves it to Qt) and asks
// here only for the object's own interface; the standard interfaces and the
// child nodes of the parent paths are Qt's part.
QString BusObjectDispatcher::introspect(const QString&) const
{
    return m_exported ? classInfo(m_exported, kIntrospectionInfo) : QString();
}

bool BusObjectDispatcher::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // Left to Qt DBus (introspection) and to libdbus (Peer.Ping).
    if (message.interface() == kIntrospectable || message.interface() == kPeer)
        return false;
    const bool properties = message.interface() == kProperties;
    if (!properties && !message.interface().isEmpty() && message.interface() != m_interface) {
        replyWithError(message, connection, QDBusError::errorString(QDBusError::UnknownInterface),
                       QStringLiteral("No interface %1").arg(message.interface()));
        return true;
    }
    uint uid = 0;
    if (!isCallerAllowed(message, connection, &uid)) {
        QV_WARNING("refused %s from %s: not this user's process", qPrintable(message.member()),
               qPrintable(message.service()));
        replyWithError(message, connection, QDBusError::errorString(QDBusError::AccessDenied),
                       QStringLiteral("Caller refused"));
        return true;
    }
    if (properties) {
        answerProperties(message, connection);
        return true;
    }
    const QMetaMethod* method = findMethod(message.member(), message.arguments().size());
    if (!method || !m_exported) {
        replyWithError(message, connection, QDBusError::errorString(QDBusError::UnknownMethod),
                       QStringLiteral("No method %1 taking %2 arguments")
                           .arg(message.member())
                           .arg(message.arguments().size()));
        return true;
    }
    dispatch(*method, message, BusCaller(connection, message.service(), uid), connection);
    return true;
}

// The service objects have no properties: GetAll answers an empty dictionary
// for every interface the object has, Get and Set name the missing property.
void BusObjectDispatcher::answerProperties(const QDBusMessage& message, const QDBusConnection& connection) const
{
    const QString interface = message.arguments().value(0).toString();
    const QString member = message.member();
    const bool known = interface.isEmpty() || interface == m_interface || interface == kIntrospectable
        || interface == kProperties || interface == kPeer;
    const bool getAll = member == QLatin1String("GetAll") && message.signature() == QLatin1String("s");
    const bool getOrSet = (member == QLatin1String("Get") && message.signature() == QLatin1String("ss"))
        || (member == QLatin1String("Set") && message.signature() == QLatin1String("ssv"));
    if (!getAll && !getOrSet) {
        replyWithError(message, connection, QDBusError::errorString(QDBusError::UnknownMethod),
                       QStringLiteral("No method %1 with signature %2 in %3")
                           .arg(member, message.signature(), kProperties));
    } else if (!known) {
        replyWithError(message, connection, QDBusError::errorString(QDBusError::UnknownInterface),
                       QStringLiteral("No interface %1").arg(interface));
    } else if (getAll) {
        reply(message, connection, message.createReply(QVariant::fromValue(QVariantMap())));
    } else {
        replyWithError(message, connection, QDBusError::errorString(QDBusError::UnknownProperty),
                       QStringLiteral("No property %1 in %2: the service has no properties")
                           .arg(message.arguments().value(1).toString(), interface));
    }
}

// The caller's user, as the bus knows it. A caller that sent a one-way call and
// left at once (a bus tool that does not wait) can no longer be looked up; the
// bus delivered its call, so it was a connection the bus admitted, and a bus
// daemon running as this user (the session bus) admits only this user's
// processes unless its administrator says otherwise. Such a caller is taken as
// this user's; one still connected is checked, and a bus of another user (a
// system bus) admits nobody who cannot be looked up.
bool BusObjectDispatcher::isCallerAllowed(const QDBusMessage& message, const QDBusConnection& connection,
                                          uint* uid) const
{
    const QDBusReply<uint> reply = connection.interface()->serviceUid(message.service());
    if (reply.isValid()) {
        *uid = reply.value();
        return *uid == ::geteuid();
    }
    if (reply.error().name() != kNameHasNoOwner || !busRunsAsThisUser(connection))
        return false;
    *uid = ::geteuid();
    return true;
}

bool BusObjectDispatcher::busRunsAsThisUser(const QDBusConnection& connection) const
{
    if (!m_busUser) {
        const QDBusReply<uint> daemon = connection.interface()->serviceUid(kBusDaemon);
        if (!daemon.isValid())
            return false;
        m_busUser = daemon.value();
    }
    return *m_busUser == ::geteuid();
}

const QMetaMethod* BusObjectDispatcher::findMethod(const QString& name, qsizetype argumentCount) const
{
    for (auto it = m_methods.constFind(name); it != m_methods.cend() && it.key() == name; ++it) {
        qsizetype inCount = 0;
        for (const QByteArray& type : it->parameterTypes())
            inCount += isOutParameter(type) ? 0 : 1;
        if (inCount == argumentCount)
            return &it.value();
    }
    return nullptr;
}

void BusObjectDispatcher::dispatch(const QMetaMethod& method, const QDBusMessage& message,
                                   const BusCaller& caller, const QDBusConnection& connection)
{
    CallValues values;
    const QString badArgument = prepareValues(method, busvalues::fromBus(message.arguments()), &values);
    if (!badArgument.isEmpty()) {
        replyWithError(message, connection, QDBusError::errorString(QDBusError::InvalidArgs),
                       QStringLiteral("%1 of %2").arg(badArgument, message.member()));
        return;
    }
    bool deferred = false;
    const Error failure = invoke(method, &values, {&caller, &message, &connection}, &deferred);
    if (deferred)
        return;
    if (!failure.isNull()) {
        if (!message.isReplyRequired())
            QV_LOG("one-way %s failed: %s", qPrintable(message.member()), qPrintable(failure.description()));
        reply(message, connection, buserror::toReply(message, m_errorName, failure));
        return;
    }
    int badIndex = -1;
    const QVariantList answer = busvalues::toBus(answerOf(method, values), &badIndex);
    if (badIndex >= 0) {
        QV_LOG("the reply of %s cannot be sent: value %d", qPrintable(message.member()), badIndex + 1);
        replyWithError(message, connection, QDBusError::errorString(QDBusError::InvalidArgs),
                       QStringLiteral("The reply cannot be sent"));
        return;
    }
    reply(message, connection, message.createReply(answer));
}

Error BusObjectDispatcher::invoke(const QMetaMethod& method, CallValues* values, const CallOrigin& origin,
                                  bool* deferred)
{
    auto* context = dynamic_cast<BusCallContext*>(m_exported.data());
    // A call served inside another (a nested event loop) gives the outer one back.
    BusCallContext* const outer = BusCallContext::t_running;
    if (context) {
        context->m_caller = origin.caller;
        context->m_message = origin.message;
        context->m_connection = origin.connection;
        context->m_deferred = false;
        context->m_failure = Error();
        BusCallContext::t_running = context;
    }
    const auto& a = values->arguments;
    const bool invoked = method.invoke(m_exported, Qt::DirectConnection, values->returnArgument, a[0], a[1], a[2],
                                       a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
    Error failure;
    if (context) {
        failure = std::exchange(context->m_failure, Error());
        *deferred = std::exchange(context->m_deferred, false);
        context->m_caller = nullptr;
        context->m_message = nullptr;
        context->m_connection = nullptr;
        BusCallContext::t_running = outer;
    }
    if (!invoked)
        failure = buserror::make(buserror::Failed, QStringLiteral("Cannot call %1").arg(method.name()));
    return failure;
}

void BusObjectDispatcher::reply(const QDBusMessage& message, const QDBusConnection& connection,
                                const QDBusMessage& answer) const
{
    if (message.isReplyRequired())
        connection.send(answer);
}

void BusObjectDispatcher::replyWithError(const QDBusMessage& message, const QDBusConnection& connection,
                                         const QString& errorName, const QString& text) const
{
    reply(message, connection, message.createErrorReply(errorName, text));
}

} // namespace platform
