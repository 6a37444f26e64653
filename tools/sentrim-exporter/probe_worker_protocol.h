// What the exporter and its probe workers say to each other on the worker's channel (a stream
// socket). A request is one line, "HOST PORT"; the answer is a line "FAILURE-BYTES PAGE-BYTES"
// followed by that many bytes of failure text (empty when the board was read) and of the
// probe's metrics page. Pure: no I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "probe_target.h"

namespace sentrim::exporter {

// The longest failure text and page an answer may carry.
inline constexpr size_t kLongestProbeFailure = 4096;
inline constexpr size_t kLongestProbePage = 1 << 20;

struct ProbeOutcome {
    // Empty when the board was read, else why not.
    std::string failure;
    // The probe's metrics page (sentrim_up 0 and the time taken when it failed).
    std::string page;
};

std::string encodeProbeRequest(const ProbeTarget& target);
// A request line without its line feed; nullopt for anything a request cannot be.
std::optional<ProbeTarget> decodeProbeRequest(std::string_view line);

// The failure text is cut to its longest and its line feeds replaced.
std::string encodeProbeAnswer(const ProbeOutcome& outcome);

// Reads an answer from the bytes received so far.
enum class AnswerProgress { kIncomplete, kComplete, kMalformed };
AnswerProgress decodeProbeAnswer(std::string_view received, ProbeOutcome& outcome);

}  // namespace sentrim::exporter
