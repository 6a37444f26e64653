/*
 * Parses the IPv4 networks a server accepts and matches client addresses against them.
 * parsePeerNetwork() stores an address already masked, and peerAllowed() relies on that when it
 * asks each network in turn.
 */
#include "server_options.h"

#include <arpa/inet.h>

#include <charconv>

namespace sentrim::snt {

namespace {

// Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined; prefix 24 gives
// 0xFFFFFF00.
uint32_t maskOf(int prefixLength) {
    return prefixLength == 0 ? 0 : ~uint32_t{0} << (32 - prefixLength);
}

}  // namespace

bool PeerNetwork::contains(const in_addr& peer) const {
    // Only the peer is masked here, so a network built by hand with host bits set would match
    // nobody.
    return (ntohl(peer.s_addr) & maskOf(prefixLength)) == address;
}

std::optional<PeerNetwork> parsePeerNetwork(std::string_view text) {
    const size_t slash = text.find('/');
    const std::string address(text.substr(0, slash));
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    int prefixLength = 32;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        // One or two decimal digits: no sign ("-0" would allow everyone), no space.
        if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), prefixLength);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
            prefixLength < 0 || prefixLength > 32) {
            return std::nullopt;
        }
    }
    return PeerNetwork{ntohl(parsed.s_addr) & maskOf(prefixLength), prefixLength};
}

std::string peerText(const sockaddr_in& peer) {
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    return std::string(address) + ":" + std::to_string(ntohs(peer.sin_port));
}

bool peerAllowed(const ServerOptions& options, const sockaddr_in& peer) {
    if (options.allowedPeers.empty()) {
        return true;
    }
    for (const PeerNetwork& network : options.allowedPeers) {
        if (network.contains(peer.sin_addr)) {
            return true;
        }
    }
    return false;
}

}  // namespace sentrim::snt
