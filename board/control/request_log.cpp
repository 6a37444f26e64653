/*
 * Keeps a bounded history of requests and turns an entry into a text line and back. record()
 * numbers each entry and adds it at the end of the queue; formatLoggedRequest() writes one out,
 * and parseLoggedRequest() accepts a line only if its five words agree with each other. Formatter
 * and parser must change together, since the parser relies on the "-" that stands for empty input.
 */
#include "request_log.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "text_fields.h"

namespace sentrim::board {

void RequestLog::record(const std::string& device, uint32_t code, std::span<const uint8_t> input) {
    // Dropping the oldest entry first holds the queue at 4096. The numbers go on, so after 4097
    // records with no clear() the oldest one left is 2.
    if (entries_.size() == kCapacity) {
        entries_.pop_front();
    }
    LoggedRequest entry;
    entry.sequence = nextSequence_++;
    entry.device = device;
    entry.code = code;
    entry.inputLength = static_cast<uint32_t>(input.size());
    entry.input.assign(input.begin(), input.begin() + static_cast<ptrdiff_t>(
                                                          std::min(input.size(), kMaxInputBytes)));
    entries_.push_back(std::move(entry));
}

std::string formatLoggedRequest(const LoggedRequest& entry) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", entry.code);
    std::string line = std::to_string(entry.sequence) + ' ' + entry.device + ' ' + code + ' ' +
                       std::to_string(entry.inputLength) + ' ';
    appendHex(line, entry.input);
    if (entry.input.empty()) {
        line += '-';
    }
    return line;
}

std::optional<LoggedRequest> parseLoggedRequest(const std::string& line) {
    // Exactly five words separated by single spaces, as formatLoggedRequest writes them.
    std::vector<std::string_view> words;
    std::string_view rest = line;
    // A sixth word already proves a bad line, so splitting stops there; a trailing space counts,
    // as it leaves an empty sixth word.
    while (words.size() < 6) {
        const size_t space = rest.find(' ');
        words.push_back(rest.substr(0, space));
        if (space == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(space + 1);
    }
    LoggedRequest entry;
    if (words.size() != 5 || words[1].empty() || words[1].find('\0') != std::string_view::npos ||
        !parseWhole(words[0], entry.sequence, 10) || words[2].substr(0, 2) != "0x" ||
        !parseWhole(words[2].substr(2), entry.code, 16) ||
        !parseWhole(words[3], entry.inputLength, 10)) {
        return std::nullopt;
    }
    entry.device = std::string(words[1]);
    const std::string_view bytes = words[4];
    if (bytes != "-" && !parseHexBytes(bytes, entry.input)) {
        return std::nullopt;
    }
    // A length of 300 must come with exactly 256 bytes, and "-" only fits a length of 0.
    if (entry.input.size() != std::min<size_t>(entry.inputLength, RequestLog::kMaxInputBytes)) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace sentrim::board
