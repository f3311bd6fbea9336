#pragma once

// Dates of property lists, kept to the millisecond over the years 1000 to
// 9999 (the XML form writes four-digit years). Internal to PropertyList.
//
// libplist 2.2 keeps a date's seconds in 64 bits, but its date calls take and
// answer them as 32 bits, which wraps outside about 1933 to 2069. A date is
// therefore handed to and taken from the library as the 8-byte real of the
// binary form, which holds every year exactly.

#include "platform/values/PlistNodes.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::plistdates {

// Whether a date can be stored and read back.
bool inRange(qint64 msecsSince1970);

// A date node for a time within range, or null.
plistnodes::NodePtr dateNode(qint64 msecsSince1970);

// The time a date node holds, or nothing when it lies outside the range.
std::optional<qint64> msecsSince1970(plist_t node);

// libplist reads any text of a <date> element as some date, dropping a
// fraction or a time zone and turning nonsense into 1970. Empty when every
// date of the XML document is a whole second in UTC as the format writes it;
// otherwise what is wrong with the first that is not.
QString xmlDateProblem(const QByteArray& xml);

} // namespace platform::plistdates
