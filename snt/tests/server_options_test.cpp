// The networks a host program allows its clients from.
#include "server_options.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace sentrim::snt {

namespace {

// For well-formed addresses only, since the conversion's result is not examined.
in_addr ip(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address;
}

TEST(PeerNetworks, ParsedNetworksContainExactlyTheirAddresses) {
    struct Case {
        const char* network;
        const char* peer;
        bool contained;
    };
    const Case cases[] = {
        {"127.0.0.0/8", "127.0.0.1", true},       {"127.0.0.0/8", "127.255.0.9", true},
        {"127.0.0.0/8", "128.0.0.1", false},      {"127.0.0.1/32", "127.0.0.2", false},
        {"127.0.0.1", "127.0.0.1", true},         {"127.0.0.1", "127.0.0.2", false},
        {"192.168.7.99/24", "192.168.7.1", true},  // host bits are ignored
        {"192.168.7.0/24", "192.168.8.1", false}, {"10.0.0.0/9", "10.127.1.1", true},
        {"10.0.0.0/9", "10.128.0.0", false},      {"0.0.0.0/0", "203.0.113.5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.network << " " << c.peer);
        const std::optional<PeerNetwork> network = parsePeerNetwork(c.network);
        // Asserted, not expected, because the next line dereferences the result.
        ASSERT_TRUE(network);
        EXPECT_EQ(network->contains(ip(c.peer)), c.contained);
    }
}

TEST(PeerNetworks, MalformedNetworksAreRefused) {
    // Covers missing parts, prefixes out of range, trailing text, incomplete or non-IPv4 addresses
    // and an octet above 255. The last four prefixes are forms that `strtol` would accept.
    for (const char* text : {"", "/8", "127.0.0.0/", "127.0.0.0/33", "127.0.0.0/-1", "127.0.0.0/8x",
                             "127.0.0/8", "localhost", "::1/128", "127.0.0.0/8/8", "256.0.0.1",
                             // A prefix is its decimal digits alone.
                             "10.9.9.9/-0", "10.0.0.0/+8", "10.0.0.0/ 8", "10.0.0.0/008"}) {
        EXPECT_FALSE(parsePeerNetwork(text)) << text;
    }
}

TEST(PeerNetworks, PeerTextIsAddressAndPort) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = ip("127.0.0.2");
    // The port is stored in network order and must be converted back for the text; unconverted on
    // a little-endian host, 40123 would print as 48028.
    peer.sin_port = htons(40123);
    EXPECT_EQ(peerText(peer), "127.0.0.2:40123");
}

}  // namespace

}  // namespace sentrim::snt
