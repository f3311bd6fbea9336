#pragma once

#include <QVariant>
#include <QVariantList>

// Values cross the bus as D-Bus's own types: QVariantMap as a{sv}, QVariantList
// as av, QStringList as as, QByteArray as ay, QString as s, numbers with their
// width (int i, uint u, qint64 x, quint64 t, double d, bool b), QDateTime as
// Qt's date-time structure (sent in UTC).
//
// Qt DBus hands nested containers back as QDBusArgument / QDBusVariant
// wrappers; fromBus() unwraps them into plain QVariantMap / QVariantList trees,
// so what a receiver sees is what the sender passed.
//
// D-Bus has no null value. As a dictionary or array of the original platform
// cannot hold nil either, a null entry of a map or list is left out; a null
// value in an argument position cannot be sent at all (toBus reports it).
namespace platform::busvalues {

// The value in a form Qt DBus can marshal; *ok becomes false when the value
// (or something inside it) is of a type that cannot cross the bus.
QVariant toBus(const QVariant& value, bool* ok);
// Every element of a call's arguments through toBus; *badIndex is the first
// argument that cannot be sent, or -1.
QVariantList toBus(const QVariantList& arguments, int* badIndex);

// A value as received (a message argument) turned back into plain Qt values.
QVariant fromBus(const QVariant& value);
QVariantList fromBus(const QVariantList& arguments);

} // namespace platform::busvalues
