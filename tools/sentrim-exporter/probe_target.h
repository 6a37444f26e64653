// The target of a /probe: a board's monitoring server as HOST:PORT (or HOST alone, sentrimd's
// port). Pure: no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sentrim::exporter {

// The port a board's monitoring server (sentrimd) listens on by default.
inline constexpr int kDefaultServerPort = 7077;

struct ProbeTarget {
    // A host name, a dotted-quad IPv4 address, or an IPv6 address in its brackets.
    std::string host;
    int port = kDefaultServerPort;

    bool ipv6() const { return !host.empty() && host.front() == '['; }
};

// HOST is one of
// - a dotted-quad IPv4 address: four decimal numbers 0 to 255 without leading zeros;
// - an IPv6 address in brackets, without a zone;
// - a host name: letters, digits, '-' and '.', at most 253 characters, not starting with '-' or
//   '.', whose last label is not all digits and that no resolver could read as an address in
//   another form (0x7f000001, 2130706433, 127.1);
// and PORT 1 to 65535 in decimal. Anything else (a NUL byte, a space, a zone...) is nullopt:
// nothing but these may reach the resolver.
std::optional<ProbeTarget> parseProbeTarget(std::string_view text);

}  // namespace sentrim::exporter
