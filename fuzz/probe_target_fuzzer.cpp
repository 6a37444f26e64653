// Fuzzes the exporter's reading of a /probe target (a query value from anyone who reaches the
// exporter) and of its probe workers' answers.
//
// Input: the target's text; the same bytes are also read as a worker's answer.
//
// Checked: an accepted target has a port 1 to 65535 and a host that is a dotted quad, a bracketed
// IPv6 address or a name no resolver reads as an address, without a NUL, a space or a colon
// outside brackets; it travels to a worker and back unchanged. An answer read whole keeps to its
// size limits.
#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "probe_target.h"
#include "probe_worker_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sentrim::exporter;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto target = parseProbeTarget(text)) {
        FUZZ_CHECK(target->port >= 1 && target->port <= 65535);
        const std::string& host = target->host;
        FUZZ_CHECK(!host.empty() && host.find('\0') == std::string::npos &&
                   host.find(' ') == std::string::npos);
        if (target->ipv6()) {
            FUZZ_CHECK(host.back() == ']');
            in6_addr address{};
            FUZZ_CHECK(inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) == 1);
        } else {
            FUZZ_CHECK(host.find(':') == std::string::npos);
            in_addr strict{};
            in_addr loose{};
            // An address in any form but the dotted quad never passes for a name.
            FUZZ_CHECK(inet_pton(AF_INET, host.c_str(), &strict) == 1 ||
                       inet_aton(host.c_str(), &loose) == 0);
        }
        const std::string line = encodeProbeRequest(*target);
        const auto back = decodeProbeRequest(std::string_view(line).substr(0, line.size() - 1));
        FUZZ_CHECK(back && back->host == host && back->port == target->port);
    }
    ProbeOutcome outcome;
    if (decodeProbeAnswer(text, outcome) == AnswerProgress::kComplete) {
        FUZZ_CHECK(outcome.failure.size() <= kLongestProbeFailure);
        FUZZ_CHECK(outcome.page.size() <= kLongestProbePage);
    }
    return 0;
}
