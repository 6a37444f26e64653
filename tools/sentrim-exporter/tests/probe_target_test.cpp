#include "probe_target.h"

#include <gtest/gtest.h>

#include <string>

namespace sentrim::exporter {
namespace {

TEST(ProbeTarget, HostAndPortAreTakenApart) {
    struct Case {
        std::string text;
        std::string host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:7077", "127.0.0.1", 7077},
        {"board7.rack-2.example:1", "board7.rack-2.example", 1},
        {"board7", "board7", kDefaultServerPort},
        {"10.0.0.1:65535", "10.0.0.1", 65535},
        {std::string(253, 'a') + ":9", std::string(253, 'a'), 9},
        {"0.0.0.0:7", "0.0.0.0", 7},
        {"255.255.255.255", "255.255.255.255", kDefaultServerPort},
        {"board7.example.:7077", "board7.example.", 7077},
        {"x2130706433:7077", "x2130706433", 7077},
        {"[::1]:7077", "[::1]", 7077},
        {"[2001:db8::7]", "[2001:db8::7]", kDefaultServerPort},
        {"[::ffff:127.0.0.1]:9", "[::ffff:127.0.0.1]", 9},
    };
    for (const Case& c : cases) {
        const auto target = parseProbeTarget(c.text);
        ASSERT_TRUE(target.has_value()) << c.text;
        EXPECT_EQ(target->host, c.host);
        EXPECT_EQ(target->port, c.port) << c.text;
    }
}

TEST(ProbeTarget, AnythingElseIsRefused) {
    const std::string texts[] = {
        "", ":7077", "host:", "host:0", "host:65536", "host:99999999999", "host:+7", "host:-1",
        "host:7077x", "host: 7077", "::1", "::1:7077", "[::1", "[::1]x:7077", "[]:7077",
        "[fe80::1%eth0]:7077", "[board7]:7077", "[::1]:0",
        // Addresses in the forms only a resolver reads, and names
        // that end as an address does.
        "0x7f000001", "0x7f000001:7077", "2130706433:7077", "127.1:7077", "127.0.1", "0177.0.0.1",
        "01.2.3.4", "256.1.1.1", "1.2.3.4.5", "127.0.0.1.", "board.7", "host:07077", "a b:1",
        "host/x:1", "-host:1", ".host:1", "host:1:2", "h\nost:1", std::string(254, 'a'),
        // A NUL byte (%00 in a query) cuts nothing short.
        std::string("127.0.0.1\0:7077", 15), std::string("board7\0.example:7077", 21)};
    for (const std::string& text : texts) {
        EXPECT_FALSE(parseProbeTarget(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace sentrim::exporter
