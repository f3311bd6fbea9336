/*
 * Converts values recursively between plain Qt types and the forms Qt DBus marshals. On the way
 * out, toBus() rebuilds maps and lists element by element and lowers a shared ok flag at the first
 * type it does not list. On the way in, fromBus() peels off one wrapper at a time, and the
 * demarshal functions hand each piece they read back to fromBus() until nothing is wrapped. The
 * flag is only ever lowered here, so a caller must set it to true first.
 */
#include "platform/bus/BusValues.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDateTime>
#include <QStringList>

namespace platform::busvalues {

namespace {

// Qt DBus's marshalling of QDateTime: (date (y m d), time (h m s ms), time zone kind).
const char kDateTimeSignature[] = "((iii)(iiii)i)";

// A null QString does not count as null here: its type is QString, so it travels as an empty
// string.
bool isNull(const QVariant& value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

QVariant mapToBus(const QVariantMap& map, bool* ok)
{
    QVariantMap result;
    // Stops as soon as a nested value has lowered the flag; the partial map is then of no use to
    // the caller. With {a: 1, b: null} the result is {a: 1}.
    for (auto it = map.cbegin(); it != map.cend() && *ok; ++it) {
        if (isNull(it.value()))
            continue;
        result.insert(it.key(), toBus(it.value(), ok));
    }
    return result;
}

QVariant listToBus(const QVariantList& list, bool* ok)
{
    QVariantList result;
    result.reserve(list.size());
    for (const QVariant& element : list) {
        // Leaving out a null moves the later elements up: [1, null, 2] arrives as [1, 2], so
        // indexes are not kept.
        if (isNull(element))
            continue;
        result.append(toBus(element, ok));
        if (!*ok)
            break;
    }
    return result;
}

QVariantMap demarshalMap(const QDBusArgument& argument)
{
    QVariantMap map;
    argument.beginMap();
    while (!argument.atEnd()) {
        argument.beginMapEntry();
        // Each asVariant() call reads one element and moves on, so the key must be read before the
        // value.
        const QVariant key = fromBus(argument.asVariant());
        const QVariant value = fromBus(argument.asVariant());
        argument.endMapEntry();
        // Keys become strings whatever their bus type, so an integer key 7 is found under "7".
        map.insert(key.toString(), value);
    }
    argument.endMap();
    return map;
}

QVariant demarshalArray(const QDBusArgument& argument)
{
    // The signature is tested before beginArray(), while the position is still on the whole array.
    // Byte and string arrays keep their own Qt types; another array, such as "ai", becomes a
    // QVariantList.
    if (argument.currentSignature() == QLatin1String("ay")) {
        QByteArray bytes;
        argument >> bytes;
        return bytes;
    }
    if (argument.currentSignature() == QLatin1String("as")) {
        QStringList strings;
        argument >> strings;
        return strings;
    }
    QVariantList list;
    argument.beginArray();
    while (!argument.atEnd())
        list.append(fromBus(argument.asVariant()));
    argument.endArray();
    return list;
}

QVariant demarshalStructure(const QDBusArgument& argument)
{
    // A date-time is recognised by its shape alone, so any structure with this signature comes
    // back as a QDateTime.
    if (argument.currentSignature() == QLatin1String(kDateTimeSignature)) {
        QDateTime dateTime;
        argument >> dateTime;
        return dateTime;
    }
    // Other structures become a list in field order: (si) with "a" and 5 gives ["a", 5].
    QVariantList fields;
    argument.beginStructure();
    while (!argument.atEnd())
        fields.append(fromBus(argument.asVariant()));
    argument.endStructure();
    return fields;
}

QVariant demarshal(const QDBusArgument& argument)
{
    // Looking at the type does not consume anything; the chosen branch does the reading.
    switch (argument.currentType()) {
    case QDBusArgument::MapType:
        return demarshalMap(argument);
    case QDBusArgument::ArrayType:
        return demarshalArray(argument);
    case QDBusArgument::StructureType:
        return demarshalStructure(argument);
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        // A variant element comes out as a QDBusVariant, which fromBus() then opens.
        return fromBus(argument.asVariant());
    default:
        return {};
    }
}

} // namespace

QVariant toBus(const QVariant& value, bool* ok)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
        return mapToBus(value.toMap(), ok);
    case QMetaType::QVariantList:
        return listToBus(value.toList(), ok);
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value;
    // Widths D-Bus has no type for travel in the nearest one that holds them.
    case QMetaType::Long:
        // The size of long depends on the platform; 64 bits hold either size.
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::ULong:
        return QVariant::fromValue<quint64>(value.toULongLong());
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QDateTime:
        // Make sure Qt DBus knows the type before it is marshalled.
        qDBusRegisterMetaType<QDateTime>();
        // The instant is kept, but the sender's time zone is not.
        return value.toDateTime().toUTC();
    default:
        *ok = false;
        return {};
    }
}

QVariantList toBus(const QVariantList& arguments, int* badIndex)
{
    *badIndex = -1;
    QVariantList result;
    result.reserve(arguments.size());
    for (int i = 0; i < arguments.size(); ++i) {
        // A null is an error here instead of being left out, since dropping it would shift the
        // later arguments. For (1, null, "a") badIndex becomes 1 and the returned list is empty.
        bool ok = !isNull(arguments[i]);
        const QVariant converted = ok ? toBus(arguments[i], &ok) : QVariant();
        if (!ok) {
            *badIndex = i;
            return {};
        }
        result.append(converted);
    }
    return result;
}

QVariant fromBus(const QVariant& value)
{
    const int type = value.metaType().id();
    // Wrappers may be nested, so the content goes through fromBus() again: a variant holding a
    // variant holding 5 gives 5.
    if (type == qMetaTypeId<QDBusVariant>())
        return fromBus(value.value<QDBusVariant>().variant());
    if (type == qMetaTypeId<QDBusArgument>())
        return demarshal(value.value<QDBusArgument>());
    if (type == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (type == qMetaTypeId<QDBusSignature>())
        return value.value<QDBusSignature>().signature();
    return value;
}

QVariantList fromBus(const QVariantList& arguments)
{
    QVariantList result;
    result.reserve(arguments.size());
    // One result per argument, so positions and count stay as received.
    for (const QVariant& argument : arguments)
        result.append(fromBus(argument));
    return result;
}

} // namespace platform::busvalues
