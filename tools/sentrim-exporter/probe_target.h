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
    std::string host;
    int port = kDefaultServerPort;
};

// HOST is a dotted IPv4 address or a host name (letters, digits, '-' and '.', at most 253
// characters); PORT 1 to 65535 in decimal. Anything else is nullopt: the session reaches IPv4
// addresses only, and nothing else may reach the resolver.
std::optional<ProbeTarget> parseProbeTarget(std::string_view text);

}  // namespace sentrim::exporter
