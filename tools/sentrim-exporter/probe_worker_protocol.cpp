/*
 * Turns probe requests and answers into bytes and back. An answer states both its lengths up
 * front, so the receiver can tell when it is whole without searching the page for an end mark. The
 * decoder keeps no state: it is given all bytes received so far on each call, and writes the
 * outcome only once the answer is complete.
 */
#include "probe_worker_protocol.h"

#include <algorithm>
#include <charconv>

namespace sentrim::exporter {

namespace {

// A decimal count no greater than `limit`, the whole of `text`.
std::optional<size_t> count(std::string_view text, size_t limit) {
    size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x" stops short of the end, "-1" does not parse as an unsigned number, and a value too
    // large for size_t sets the error; each gives nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > limit) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string encodeProbeRequest(const ProbeTarget& target) {
    return target.host + " " + std::to_string(target.port) + "\n";
}

std::optional<ProbeTarget> decodeProbeRequest(std::string_view line) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    // The host and port pass the same checks as a /probe target.
    std::string text(line.substr(0, space));
    // "board 80" becomes "board:80". Only the first space splits the line; a later one stays in
    // the port's part for parseProbeTarget to judge.
    text += ':';
    text += line.substr(space + 1);
    return parseProbeTarget(text);
}

std::string encodeProbeAnswer(const ProbeOutcome& outcome) {
    // Both texts are cut before their sizes are taken, so the counts match the bytes sent.
    std::string failure = outcome.failure.substr(0, kLongestProbeFailure);
    std::replace(failure.begin(), failure.end(), '\n', ' ');
    const std::string_view page = std::string_view(outcome.page).substr(0, kLongestProbePage);
    // The failure "timed out" with a page of 5 bytes gives the line "9 5".
    std::string answer = std::to_string(failure.size()) + " " + std::to_string(page.size()) + "\n";
    answer += failure;
    answer += page;
    return answer;
}

AnswerProgress decodeProbeAnswer(std::string_view received, ProbeOutcome& outcome) {
    const size_t lineEnd = received.find('\n');
    if (lineEnd == std::string_view::npos) {
        // Two counts and a space fit in 20 characters.
        return received.size() > 20 ? AnswerProgress::kMalformed : AnswerProgress::kIncomplete;
    }
    const std::string_view line = received.substr(0, lineEnd);
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return AnswerProgress::kMalformed;
    }
    const auto failureBytes = count(line.substr(0, space), kLongestProbeFailure);
    const auto pageBytes = count(line.substr(space + 1), kLongestProbePage);
    if (!failureBytes || !pageBytes) {
        return AnswerProgress::kMalformed;
    }
    const std::string_view rest = received.substr(lineEnd + 1);
    // After the line "9 5", 13 bytes are incomplete, 14 complete and 15 malformed. Both counts are
    // limited by now, so the sum cannot overflow.
    if (rest.size() < *failureBytes + *pageBytes) {
        return AnswerProgress::kIncomplete;
    }
    if (rest.size() > *failureBytes + *pageBytes) {
        return AnswerProgress::kMalformed;  // a worker answers one request at a time
    }
    outcome.failure = std::string(rest.substr(0, *failureBytes));
    outcome.page = std::string(rest.substr(*failureBytes));
    return AnswerProgress::kComplete;
}

}  // namespace sentrim::exporter
