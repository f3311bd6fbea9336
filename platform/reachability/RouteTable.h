#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Whether the kernel's routing tables hold a usable default route: the
// fallback test of "is the network there" where no network-status service
// answers. A route that is down, or a rejecting route (the kernel's own
// "unreachable" default for IPv6), does not count.
class RouteTable {
public:
    static constexpr const char* kIpv4RoutesPath = "/proc/net/route";
    static constexpr const char* kIpv6RoutesPath = "/proc/net/ipv6_route";

    // /proc/net/route: a header line, then "Iface Destination Gateway Flags
    // RefCnt Use Metric Mask ..." with hexadecimal numbers.
    static bool hasIpv4DefaultRoute(const QByteArray& routes);
    // /proc/net/ipv6_route: "destination prefix-length source source-length
    // next-hop metric refcount use flags device", hexadecimal, no header.
    static bool hasIpv6DefaultRoute(const QByteArray& routes);
    // Reads both live tables.
    static bool hasDefaultRoute();
};

} // namespace platform
