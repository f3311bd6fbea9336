#pragma once

#include <QStringList>
#include <QVariant>

#include <optional>

// Typed reads of values from a settings dictionary, where a value of the
// wrong kind counts as missing.
namespace settingsvalues {

inline bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Double:
        return true;
    default:
        return false;
    }
}
inline bool isString(const QVariant& value) { return value.typeId() == QMetaType::QString; }
inline bool isMap(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }
inline bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

inline qint64 integerOr(const QVariant& value, qint64 fallback) { return isNumber(value) ? value.toLongLong() : fallback; }
// The integer of a number or of a numeric text; nothing for anything else.
inline std::optional<qint64> integerOf(const QVariant& value)
{
    if (isNumber(value))
        return value.toLongLong();
    bool ok = false;
    const qint64 parsed = isString(value) ? value.toString().trimmed().toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}
inline bool boolOr(const QVariant& value, bool fallback) { return isNumber(value) ? value.toBool() : fallback; }
inline std::optional<QString> stringOf(const QVariant& value)
{
    return isString(value) ? std::optional<QString>(value.toString()) : std::nullopt;
}
// The strings of a list; other elements, or a value that is no list, give nothing.
inline QStringList stringsOf(const QVariant& value)
{
    QStringList strings;
    if (!isList(value))
        return strings;
    for (const QVariant& element : value.toList()) {
        if (isString(element))
            strings << element.toString();
    }
    return strings;
}

} // namespace settingsvalues
