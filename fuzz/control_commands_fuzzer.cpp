// Fuzzes the simulator's control commands: each of the input's first kMaxLines lines is split
// into words and run against one steady simulator state, in order, so that later commands see
// what earlier ones set.
//
// Checked: no command throws; the words never hold blanks; a failure carries a message and no
// output lines, a success no message; every line "log" prints reads back, through the control
// client's reader, as the entry it came from.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "board_server_state.h"
#include "control_commands.h"
#include "fuzz_check.h"
#include "kbio_api.h"
#include "request_log.h"
#include "same_logged_request.h"
#include "simulated_board.h"

namespace {

using sentrim::board::CommandResult;
using sentrim::board::LoggedRequest;

// The lines of an input that run; the rest is ignored. Enough for commands to meet what earlier
// ones set, and it bounds what one input costs: a single line may list or rewrite a 64 KiB flash
// block, and an input of hundreds of such lines made the whole run crawl.
constexpr size_t kMaxLines = 16;

std::chrono::system_clock::time_point fixedTime() {
    return std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}};
}

bool hasBlank(const std::string& word) {
    for (const char c : word) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            return true;
        }
    }
    return false;
}

void checkLogListing(const std::vector<std::string>& lines, const sentrim::board::RequestLog& log) {
    const std::vector<LoggedRequest> entries = log.entries();
    FUZZ_CHECK(lines.size() == entries.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::optional<LoggedRequest> parsed = sentrim::board::parseLoggedRequest(lines[i]);
        FUZZ_CHECK(parsed);
        FUZZ_CHECK(sentrim::fuzz::sameLoggedRequest(*parsed, entries[i]));
    }
}

void runLine(const sentrim::board::ControlVerbs& verbs, sentrim::board::BoardServerState& state,
             const std::string& line) {
    const std::vector<std::string> words = sentrim::board::splitWords(line);
    for (const std::string& word : words) {
        FUZZ_CHECK(!word.empty() && !hasBlank(word));
    }
    const CommandResult result = verbs.run(state, line);
    if (result.ok) {
        FUZZ_CHECK(result.error.empty());
    } else {
        FUZZ_CHECK(!result.error.empty() && result.lines.empty());
    }
    if (result.ok && words.size() == 1 && words[0] == "log") {
        checkLogListing(result.lines, state.log);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sentrim::sim::SimulatedParts parts(sentrim::sim::Scenario::kSteady);
    sentrim::board::BoardServerState state(fixedTime, parts.sources());
    // The verbs of a simulated board: the board's own and those of its sensors and disks.
    sentrim::board::ControlVerbs verbs = sentrim::board::ControlVerbs::standard();
    for (sentrim::board::ControlVerb& verb : sentrim::sim::simulatedPartsVerbs(parts)) {
        verbs.add(std::move(verb));
    }
    // A few requests in the log, one of them longer than the log keeps, for "log" to list.
    const std::vector<uint8_t> port = {0x70, 0, 0, 0};
    const std::vector<uint8_t> large(300, 0xA5);
    state.log.record("KBIODD", IOCTL_KBIO_GET_VERSION, {});
    state.log.record("KBIODD", IOCTL_KBIO_READ_PORT_BYTE, port);
    state.log.record("KBIODD", IOCTL_KBIO_PCI_CONFIG, large);

    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t begin = 0;
    for (size_t lines = 0; begin <= text.size() && lines < kMaxLines; ++lines) {
        const size_t end = std::min(text.find('\n', begin), text.size());
        try {
            runLine(verbs, state, text.substr(begin, end - begin));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "control command threw: %s\n", error.what());
            sentrim::fuzz::invariantBroken("a control command does not throw", __FILE__, __LINE__);
        } catch (...) {
            sentrim::fuzz::invariantBroken("a control command does not throw", __FILE__, __LINE__);
        }
        begin = end + 1;
    }
    return 0;
}
