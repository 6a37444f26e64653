#include "probe_target.h"

#include <arpa/inet.h>

#include <charconv>

namespace sentrim::exporter {

namespace {

constexpr size_t kLongestHostName = 253;
constexpr size_t kLongestIpv6Text = 45;  // INET6_ADDRSTRLEN less its terminator

bool decimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool hostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || decimalDigit(c) || c == '-' ||
           c == '.';
}

// A decimal number from `low` to `high`, without sign or leading zeros.
std::optional<int> decimal(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

bool dottedQuad(std::string_view host) {
    int parts = 0;
    for (;;) {
        const size_t dot = host.find('.');
        if (!decimal(host.substr(0, dot), 0, 255)) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            return parts == 4;
        }
        host.remove_prefix(dot + 1);
    }
}

bool hostName(std::string_view host) {
    if (host.empty() || host.size() > kLongestHostName || host.front() == '-' ||
        host.front() == '.') {
        return false;
    }
    for (const char c : host) {
        if (!hostCharacter(c)) {
            return false;
        }
    }
    // A last label of digits alone is an address's, not a name's (127.1, 2130706433).
    std::string_view last = host.substr(host.rfind('.') + 1);
    if (last.empty() && host.size() > 1) {  // a name may end in its root's dot
        const std::string_view rest = host.substr(0, host.size() - 1);
        last = rest.substr(rest.rfind('.') + 1);
    }
    bool allDigits = !last.empty();
    for (const char c : last) {
        allDigits = allDigits && decimalDigit(c);
    }
    if (allDigits) {
        return false;
    }
    // Nor may the resolver take it for an address in any other form (0x7f000001, 0x7f.1).
    const std::string text(host);
    in_addr address{};
    return ::inet_aton(text.c_str(), &address) == 0;
}

bool bracketedIpv6(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']' ||
        host.size() - 2 > kLongestIpv6Text) {
        return false;
    }
    const std::string text(host.substr(1, host.size() - 2));
    in6_addr address{};
    return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

}  // namespace

std::optional<ProbeTarget> parseProbeTarget(std::string_view text) {
    // The port follows the last colon outside an IPv6 address's brackets.
    const size_t bracket = text.starts_with('[') ? text.find(']') : 0;
    if (bracket == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t colon = text.find(':', bracket);
    ProbeTarget target;
    const std::string_view host = text.substr(0, colon);
    if (!(host.starts_with('[') ? bracketedIpv6(host) : dottedQuad(host) || hostName(host))) {
        return std::nullopt;
    }
    target.host = std::string(host);
    if (colon == std::string_view::npos) {
        return target;
    }
    const auto port = decimal(text.substr(colon + 1), 1, 65535);
    if (!port) {
        return std::nullopt;
    }
    target.port = *port;
    return target;
}

}  // namespace sentrim::exporter
