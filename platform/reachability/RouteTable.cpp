/*
 * Looks for a default route in the text of the kernel's IPv4 and IPv6 routing tables. The two
 * parsers take the text as an argument and touch no files, so they can run on sample tables;
 * hasDefaultRoute() feeds them the live ones. Lines with too few fields are skipped, and a table
 * that cannot be opened counts as one without routes.
 */
#include "platform/reachability/RouteTable.h"

#include <QFile>
#include <QList>

namespace platform {

namespace {

// Route flags of <linux/route.h>.
constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

constexpr int kIpv4Fields = 8;        // up to the mask
constexpr int kIpv4DestinationField = 1;
constexpr int kIpv4FlagsField = 3;
constexpr int kIpv4MaskField = 7;
constexpr int kIpv6Fields = 10;
constexpr int kIpv6PrefixLengthField = 1;
constexpr int kIpv6FlagsField = 8;
constexpr int kIpv6DeviceField = 9;

QList<QByteArray> fieldsOf(const QByteArray& line)
{
    // Tabs and runs of spaces become single spaces first, so padding in the table yields no empty
    // fields and the field numbers above hold.
    return line.simplified().split(' ');
}

bool isZero(const QByteArray& hex)
{
    // Works for any width, "00" as well as 32 digits; an empty field is not zero.
    return !hex.isEmpty() && hex.count('0') == hex.size();
}

bool isUsable(const QByteArray& flagsHex)
{
    bool ok = false;
    const unsigned flags = flagsHex.toUInt(&ok, 16);
    // Flags 0003 pass; 0002 lacks the up bit, and 00200200 has the reject bit. Text that is not
    // hexadecimal fails through ok.
    return ok && (flags & kRouteUp) && !(flags & kRouteReject);
}

QByteArray readAll(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool RouteTable::hasIpv4DefaultRoute(const QByteArray& routes)
{
    const QList<QByteArray> lines = routes.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 0 is the header
        const QList<QByteArray> fields = fieldsOf(lines[i]);
        if (fields.size() < kIpv4Fields)
            continue;
        if (isZero(fields[kIpv4DestinationField]) && isZero(fields[kIpv4MaskField])
            && isUsable(fields[kIpv4FlagsField]))
            return true;
    }
    return false;
}

bool RouteTable::hasIpv6DefaultRoute(const QByteArray& routes)
{
    for (const QByteArray& line : routes.split('\n')) {
        const QList<QByteArray> fields = fieldsOf(line);
        if (fields.size() < kIpv6Fields)
            continue;
        if (isZero(fields[0]) && isZero(fields[kIpv6PrefixLengthField])
            && isUsable(fields[kIpv6FlagsField]) && fields[kIpv6DeviceField] != "lo")
            return true;
    }
    return false;
}

bool RouteTable::hasDefaultRoute()
{
    return hasIpv4DefaultRoute(readAll(kIpv4RoutesPath)) || hasIpv6DefaultRoute(readAll(kIpv6RoutesPath));
}

} // namespace platform
