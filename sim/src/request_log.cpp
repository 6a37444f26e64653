/*
 * Keeps a bounded history of driver requests and converts entries to and from single text lines.
 * Recording evicts the oldest entry when the log is full and stores only the start of a long input
 * next to its full length. The parser is the formatter's counterpart: it checks that the byte
 * count on the line agrees with the stated length under the same limit, so the two must change
 * together.
 */
#include "request_log.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace boardsim {

void RequestLog::record(const std::string& device, uint32_t code, std::span<const uint8_t> input) {
    if (entries_.size() == kCapacity) {
        entries_.pop_front();
    }
    LoggedRequest entry;
    // Numbering goes on when old entries are evicted, so a gap before the first kept entry shows
    // how many were dropped.
    entry.sequence = nextSequence_++;
    entry.device = device;
    entry.code = code;
    entry.inputLength = static_cast<uint32_t>(input.size());
    // Only the first kMaxInputBytes bytes are kept, while inputLength above still gives the real
    // size.
    entry.input.assign(input.begin(), input.begin() + static_cast<ptrdiff_t>(
                                                          std::min(input.size(), kMaxInputBytes)));
    entries_.push_back(std::move(entry));
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Gives -1 for anything but a lower-case hex digit, so 'A' is rejected. The search stops before
// the array's terminating zero, which would otherwise match a NUL character as 16.
int hexValue(char c) {
    const char* at = std::find(kHexDigits, kHexDigits + 16, c);
    return at == kHexDigits + 16 ? -1 : static_cast<int>(at - kHexDigits);
}

// A whole word as an unsigned number: no sign, no prefix, no overflow, nothing left over.
template <typename T>
bool wholeNumber(std::string_view word, T& value, int base) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    return !word.empty() && error == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::string formatLoggedRequest(const LoggedRequest& entry) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", entry.code);
    std::string line = std::to_string(entry.sequence) + ' ' + entry.device + ' ' + code + ' ' +
                       std::to_string(entry.inputLength) + ' ';
    for (const uint8_t byte : entry.input) {
        line += kHexDigits[byte >> 4];
        line += kHexDigits[byte & 15];
    }
    // An empty input is written as a dash so that the line still has a visible fifth word.
    if (entry.input.empty()) {
        line += '-';
    }
    return line;
}

std::optional<LoggedRequest> parseLoggedRequest(const std::string& line) {
    // Exactly five words separated by single spaces, as formatLoggedRequest writes them.
    std::vector<std::string_view> words;
    std::string_view rest = line;
    // Collects up to six words although five are valid: the sixth reveals surplus text. A double
    // space yields an empty word, which shifts the later words and makes the count or a field
    // check fail.
    while (words.size() < 6) {
        const size_t space = rest.find(' ');
        words.push_back(rest.substr(0, space));
        if (space == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(space + 1);
    }
    LoggedRequest entry;
    // The count is tested first because the other tests index the words. The 0x prefix is stripped
    // by hand, since from_chars does not accept it in base 16.
    if (words.size() != 5 || words[1].empty() || words[1].find('\0') != std::string_view::npos ||
        !wholeNumber(words[0], entry.sequence, 10) || words[2].substr(0, 2) != "0x" ||
        !wholeNumber(words[2].substr(2), entry.code, 16) ||
        !wholeNumber(words[3], entry.inputLength, 10)) {
        return std::nullopt;
    }
    entry.device = std::string(words[1]);
    const std::string_view bytes = words[4];
    if (bytes != "-") {
        if (bytes.size() % 2 != 0) {
            return std::nullopt;
        }
        for (size_t i = 0; i < bytes.size(); i += 2) {
            const int high = hexValue(bytes[i]);
            const int low = hexValue(bytes[i + 1]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            entry.input.push_back(static_cast<uint8_t>(high << 4 | low));
        }
    }
    // With a length of 3, the line needs exactly three bytes (given a limit of at least 3); for a
    // length above the limit it needs exactly kMaxInputBytes.
    if (entry.input.size() != std::min<size_t>(entry.inputLength, RequestLog::kMaxInputBytes)) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace boardsim
