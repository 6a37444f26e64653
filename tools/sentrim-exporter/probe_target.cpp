#include "probe_target.h"

#include <charconv>

namespace sentrim::exporter {

namespace {

constexpr size_t kLongestHostName = 253;

bool hostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

bool validHost(std::string_view host) {
    if (host.empty() || host.size() > kLongestHostName || host.front() == '-' ||
        host.front() == '.') {
        return false;
    }
    for (const char c : host) {
        if (!hostCharacter(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<ProbeTarget> parseProbeTarget(std::string_view text) {
    const size_t colon = text.find(':');
    ProbeTarget target;
    const std::string_view host = text.substr(0, colon);
    if (!validHost(host)) {
        return std::nullopt;
    }
    target.host = std::string(host);
    if (colon == std::string_view::npos) {
        return target;
    }
    const std::string_view port = text.substr(colon + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || port.front() == '+' || error != std::errc() ||
        end != port.data() + port.size() || value < 1 || value > 65535) {
        return std::nullopt;
    }
    target.port = value;
    return target;
}

}  // namespace sentrim::exporter
