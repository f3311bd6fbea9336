#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Typed reads from the dictionaries that cross files, queues and processes.
//
// The rules are those of the number objects the settings were specified with,
// kept deliberately narrow so that a value reads the same way everywhere:
// - A "number" is a boolean, an integer of any width or a real. Numbers convert
//   into one another: a boolean reads as 0 or 1, a non-zero number reads as true,
//   a real reads as an integer by dropping its fraction.
// - An integer read fails (the fallback is used) when the value does not fit in
//   the width asked for, or is a real that is not finite; nothing wraps.
// - Text is never a number and a number is never text: "1" or "YES" stored as a
//   string is not a boolean, 1 is not the string "1". Settings files are written
//   by our own programs with the right types, and the Parts test "is a number".
// - Strings, dates, data, dictionaries and lists read only from their own kind
//   (a list also from a QStringList, a dictionary also from a QVariantHash).
namespace platform::values {

// How a QVariant carries a number, if it does (None for anything else).
enum class NumberKind { None, Boolean, Signed, Unsigned, Real };
NumberKind numberKind(const QVariant& value);
bool isNumber(const QVariant& value);

std::optional<bool> toBool(const QVariant& value);
std::optional<qint32> toInt32(const QVariant& value);
std::optional<qint64> toInt64(const QVariant& value);
std::optional<quint64> toUInt64(const QVariant& value);
std::optional<double> toDouble(const QVariant& value);
std::optional<QString> toString(const QVariant& value);
std::optional<QDateTime> toDate(const QVariant& value);
std::optional<QByteArray> toData(const QVariant& value);
std::optional<QVariantMap> toMap(const QVariant& value);
std::optional<QVariantList> toList(const QVariant& value);
// A list whose every element is a string; a list holding anything else fails.
std::optional<QStringList> toStringList(const QVariant& value);

// The value under `key`, or `fallback` when it is absent or of another kind.
bool boolValue(const QVariantMap& map, const QString& key, bool fallback = false);
qint32 int32Value(const QVariantMap& map, const QString& key, qint32 fallback = 0);
qint64 int64Value(const QVariantMap& map, const QString& key, qint64 fallback = 0);
quint64 uint64Value(const QVariantMap& map, const QString& key, quint64 fallback = 0);
double doubleValue(const QVariantMap& map, const QString& key, double fallback = 0.0);
QString stringValue(const QVariantMap& map, const QString& key, const QString& fallback = {});
QDateTime dateValue(const QVariantMap& map, const QString& key, const QDateTime& fallback = {});
QByteArray dataValue(const QVariantMap& map, const QString& key, const QByteArray& fallback = {});
QVariantMap mapValue(const QVariantMap& map, const QString& key, const QVariantMap& fallback = {});
QVariantList listValue(const QVariantMap& map, const QString& key, const QVariantList& fallback = {});
QStringList stringListValue(const QVariantMap& map, const QString& key, const QStringList& fallback = {});

} // namespace platform::values
