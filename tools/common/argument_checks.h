// Checks of the values a user types on a program's command line, as CLI11 validators whose
// refusals say in the user's words what the value must be. Values are checked as text before
// CLI11 converts them, so a number that does not fit its variable is refused here, never
// converted with a wrap-around or reported in the parser's own words.
#pragma once

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace sentrim::programs {

// The whole number written in `text` (decimal digits, a minus sign only for a negative number,
// nothing else), when it lies within [smallest, largest]; empty otherwise.
inline std::optional<int64_t> wholeNumberIn(const std::string& text, int64_t smallest,
                                            int64_t largest) {
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    const size_t digitsFrom = text[0] == '-' ? 1 : 0;
    if (digitsFrom == text.size()) {
        return std::nullopt;
    }
    for (size_t i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || end != text.c_str() + text.size() || value < smallest ||
        value > largest) {
        return std::nullopt;
    }
    return value;
}

// "a whole number from 0 to 65535".
inline std::string wholeNumberRangeText(int64_t smallest, int64_t largest) {
    return "a whole number from " + std::to_string(smallest) + " to " + std::to_string(largest);
}

// Accepts a whole number within [smallest, largest]; refuses anything else with "takes a whole
// number from SMALLEST to LARGEST, not VALUE".
inline CLI::Validator wholeNumber(int64_t smallest, int64_t largest) {
    const std::string range = wholeNumberRangeText(smallest, largest);
    return CLI::Validator(
        [smallest, largest, range](std::string& text) -> std::string {
            if (wholeNumberIn(text, smallest, largest)) {
                return {};
            }
            return "takes " + range + ", not '" + text + "'";
        },
        "", "WholeNumber");
}

// Accepts one of `words` exactly; refuses anything else with "takes A, B or C, not VALUE".
inline CLI::Validator oneOf(std::initializer_list<const char*> words) {
    std::vector<std::string> allowed(words.begin(), words.end());
    std::string list;
    for (size_t i = 0; i < allowed.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + allowed[i];
    }
    return CLI::Validator(
        [allowed, list](std::string& text) -> std::string {
            for (const std::string& word : allowed) {
                if (text == word) {
                    return {};
                }
            }
            return "takes " + list + ", not '" + text + "'";
        },
        "", "OneOf");
}

}  // namespace sentrim::programs
