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
    };
    for (const Case& c : cases) {
        const auto target = parseProbeTarget(c.text);
        ASSERT_TRUE(target.has_value()) << c.text;
        EXPECT_EQ(target->host, c.host);
        EXPECT_EQ(target->port, c.port) << c.text;
    }
}

TEST(ProbeTarget, AnythingElseIsRefused) {
    const std::string texts[] = {"",
                                 ":7077",
                                 "host:",
                                 "host:0",
                                 "host:65536",
                                 "host:99999999999",
                                 "host:+7",
                                 "host:-1",
                                 "host:7077x",
                                 "host: 7077",
                                 "[::1]:7077",
                                 "::1",
                                 "a b:1",
                                 "host/x:1",
                                 "-host:1",
                                 ".host:1",
                                 "host:1:2",
                                 "h\nost:1",
                                 std::string(254, 'a')};
    for (const std::string& text : texts) {
        EXPECT_FALSE(parseProbeTarget(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace sentrim::exporter
