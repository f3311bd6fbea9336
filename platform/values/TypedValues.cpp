/*
 * Reads QVariants as definite C++ types and reports a misfit as an empty optional instead of
 * relying on QVariant's own conversions. Numbers pass through numberKind and toNumber into one of
 * three carriers, from which each target type is range-checked; other types must match exactly,
 * apart from the hash and string list forms that toMap and toList accept. The functions ending in
 * Value look up a map key and put a fallback in place of an empty optional.
 */
#include "platform/values/TypedValues.h"

#include <QVariantHash>

#include <cmath>
#include <limits>
#include <utility>

namespace platform::values {

namespace {

// A number as one of the three kinds a QVariant may carry it in.
struct Number {
    enum class Kind { Signed, Unsigned, Real };
    // The default kind serves booleans and signed integers, so toNumber sets it for the other two
    // kinds only.
    Kind kind = Kind::Signed;
    qint64 signedValue = 0;
    quint64 unsignedValue = 0;
    double realValue = 0.0;
};

std::optional<Number> toNumber(const QVariant& value)
{
    Number number;
    switch (numberKind(value)) {
    case NumberKind::None:
        return std::nullopt;
    case NumberKind::Boolean:
        number.signedValue = value.toBool() ? 1 : 0;
        return number;
    case NumberKind::Signed:
        number.signedValue = value.toLongLong();
        return number;
    case NumberKind::Unsigned:
        number.kind = Number::Kind::Unsigned;
        number.unsignedValue = value.toULongLong();
        return number;
    case NumberKind::Real:
        number.kind = Number::Kind::Real;
        number.realValue = value.toDouble();
        return number;
    }
    return std::nullopt;
}

// A real drops its fraction; it must then lie inside T, compared as powers of
// two so that no rounding of T's limits into a double lets a value slip past.
template <typename T>
std::optional<T> realToInteger(double real)
{
    // NaN must be turned away here: both range comparisons below would be false for it, and it
    // would reach the cast.
    if (!std::isfinite(real))
        return std::nullopt;
    // Cutting the fraction before comparing keeps values just past a limit: for quint64, -0.5
    // becomes zero and is accepted, while -1.0 is refused.
    const double whole = std::trunc(real);
    // For qint32, digits is 31, so the accepted range is -2147483648 up to but not including
    // 2147483648. For qint64 the bound is 2 to the 63rd, which a double holds exactly, whereas
    // INT64_MAX itself would round up to it.
    const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lower = std::numeric_limits<T>::is_signed ? -upper : 0.0;
    if (whole < lower || whole >= upper)
        return std::nullopt;
    return static_cast<T>(whole);
}

// std::in_range compares by mathematical value even when the signs of the types differ, so -1
// asked for as quint64 gives nothing rather than a huge number.
template <typename T>
std::optional<T> toInteger(const QVariant& value)
{
    const std::optional<Number> number = toNumber(value);
    if (!number)
        return std::nullopt;
    switch (number->kind) {
    case Number::Kind::Signed:
        if (std::in_range<T>(number->signedValue))
            return static_cast<T>(number->signedValue);
        return std::nullopt;
    case Number::Kind::Unsigned:
        if (std::in_range<T>(number->unsignedValue))
            return static_cast<T>(number->unsignedValue);
        return std::nullopt;
    case Number::Kind::Real:
        return realToInteger<T>(number->realValue);
    }
    return std::nullopt;
}

// The type is compared before value() is called, because value() would convert: an integer 5 asked
// for as a QString would come back as "5".
template <typename T>
std::optional<T> ofOwnKind(const QVariant& value, QMetaType::Type type)
{
    if (value.typeId() != type)
        return std::nullopt;
    return value.value<T>();
}

} // namespace

// The one place that decides what counts as a number, for the conversions here as well as for
// makeNode in PlistNodes.cpp. Text is not a number, not even "1".
NumberKind numberKind(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return NumberKind::Boolean;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return NumberKind::Signed;
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return NumberKind::Unsigned;
    case QMetaType::Float:
    case QMetaType::Double:
        return NumberKind::Real;
    default:
        return NumberKind::None;
    }
}

bool isNumber(const QVariant& value)
{
    return numberKind(value) != NumberKind::None;
}

// Any number other than zero is true, including fractions: 0.5 gives true, where toInt32 would cut
// it to 0.
std::optional<bool> toBool(const QVariant& value)
{
    const std::optional<Number> number = toNumber(value);
    if (!number)
        return std::nullopt;
    switch (number->kind) {
    case Number::Kind::Signed:
        return number->signedValue != 0;
    case Number::Kind::Unsigned:
        return number->unsignedValue != 0;
    case Number::Kind::Real:
        return number->realValue != 0.0;
    }
    return std::nullopt;
}

std::optional<qint32> toInt32(const QVariant& value)
{
    return toInteger<qint32>(value);
}

std::optional<qint64> toInt64(const QVariant& value)
{
    return toInteger<qint64>(value);
}

std::optional<quint64> toUInt64(const QVariant& value)
{
    return toInteger<quint64>(value);
}

// Integers beyond 2 to the 53rd may be rounded to a neighbouring double: 9007199254740993 becomes
// 9007199254740992.
std::optional<double> toDouble(const QVariant& value)
{
    const std::optional<Number> number = toNumber(value);
    if (!number)
        return std::nullopt;
    switch (number->kind) {
    case Number::Kind::Signed:
        return static_cast<double>(number->signedValue);
    case Number::Kind::Unsigned:
        return static_cast<double>(number->unsignedValue);
    case Number::Kind::Real:
        return number->realValue;
    }
    return std::nullopt;
}

std::optional<QString> toString(const QVariant& value)
{
    return ofOwnKind<QString>(value, QMetaType::QString);
}

std::optional<QDateTime> toDate(const QVariant& value)
{
    return ofOwnKind<QDateTime>(value, QMetaType::QDateTime);
}

std::optional<QByteArray> toData(const QVariant& value)
{
    return ofOwnKind<QByteArray>(value, QMetaType::QByteArray);
}

// A hash is copied into a map, so callers see its keys in sorted order.
std::optional<QVariantMap> toMap(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return ofOwnKind<QVariantMap>(value, QMetaType::QVariantMap);
}

std::optional<QVariantList> toList(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString& text : value.toStringList())
            list.append(text);
        return list;
    }
    return ofOwnKind<QVariantList>(value, QMetaType::QVariantList);
}

// All or nothing: a list of "a" and 1 gives no result rather than a shortened list, while an empty
// list gives an empty one.
std::optional<QStringList> toStringList(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    const std::optional<QVariantList> list = toList(value);
    if (!list)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& element : *list) {
        const std::optional<QString> text = toString(element);
        if (!text)
            return std::nullopt;
        strings.append(*text);
    }
    return strings;
}

// A missing key needs no check of its own: map.value() then returns an invalid QVariant, which is
// no number and so leads to the fallback. The functions below rely on the same.
bool boolValue(const QVariantMap& map, const QString& key, bool fallback)
{
    return toBool(map.value(key)).value_or(fallback);
}

// A number out of range takes the fallback too, for example 3000000000; it is neither clamped nor
// wrapped.
qint32 int32Value(const QVariantMap& map, const QString& key, qint32 fallback)
{
    return toInt32(map.value(key)).value_or(fallback);
}

qint64 int64Value(const QVariantMap& map, const QString& key, qint64 fallback)
{
    return toInt64(map.value(key)).value_or(fallback);
}

quint64 uint64Value(const QVariantMap& map, const QString& key, quint64 fallback)
{
    return toUInt64(map.value(key)).value_or(fallback);
}

double doubleValue(const QVariantMap& map, const QString& key, double fallback)
{
    return toDouble(map.value(key)).value_or(fallback);
}

// A stored empty string is a string and is returned as such, not replaced by the fallback.
QString stringValue(const QVariantMap& map, const QString& key, const QString& fallback)
{
    return toString(map.value(key)).value_or(fallback);
}

// The type alone decides, so a stored QDateTime that is invalid is returned as it is.
QDateTime dateValue(const QVariantMap& map, const QString& key, const QDateTime& fallback)
{
    return toDate(map.value(key)).value_or(fallback);
}

QByteArray dataValue(const QVariantMap& map, const QString& key, const QByteArray& fallback)
{
    return toData(map.value(key)).value_or(fallback);
}

QVariantMap mapValue(const QVariantMap& map, const QString& key, const QVariantMap& fallback)
{
    return toMap(map.value(key)).value_or(fallback);
}

QVariantList listValue(const QVariantMap& map, const QString& key, const QVariantList& fallback)
{
    return toList(map.value(key)).value_or(fallback);
}

// A single element that is not a string makes the whole list give way to the fallback.
QStringList stringListValue(const QVariantMap& map, const QString& key, const QStringList& fallback)
{
    return toStringList(map.value(key)).value_or(fallback);
}

} // namespace platform::values
