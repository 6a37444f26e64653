// Checks of the values a user types on a program's command line, as CLI11 validators whose
// refusals say in the user's words what the value must be. Values are checked as text before
// CLI11 converts them, so a number that does not fit its variable is refused here, never
// converted with a wrap-around or reported in the parser's own words.
#pragma once

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sentrim::programs {

// How a whole number may be written.
enum class Digits {
    kDecimal,       // decimal digits only (a leading 0 is no octal prefix)
    kDecimalOrHex,  // or 0x followed by hexadecimal digits
};

// The whole number written in `text` (digits, a minus sign only for a negative number, nothing
// else), when it lies within [smallest, largest]; empty otherwise.
inline std::optional<int64_t> wholeNumberIn(const std::string& text, int64_t smallest,
                                            int64_t largest, Digits digits = Digits::kDecimal) {
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    const bool hex = digits == Digits::kDecimalOrHex && text.size() > 2 && text[0] == '0' &&
                     (text[1] == 'x' || text[1] == 'X');
    const size_t digitsFrom = hex ? 2 : text[0] == '-' ? 1 : 0;
    if (digitsFrom == text.size()) {
        return std::nullopt;
    }
    for (size_t i = digitsFrom; i < text.size(); ++i) {
        const char c = text[i];
        const bool decimalDigit = c >= '0' && c <= '9';
        const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!decimalDigit && !(hex && hexLetter)) {
            return std::nullopt;
        }
    }
    errno = 0;
    char* end = nullptr;
    // From the sign, or after the 0x.
    const long long value = std::strtoll(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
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
// number from SMALLEST to LARGEST, not VALUE". With Digits::kDecimalOrHex, 0x… is taken too.
inline CLI::Validator wholeNumber(int64_t smallest, int64_t largest,
                                  Digits digits = Digits::kDecimal) {
    const std::string range = wholeNumberRangeText(smallest, largest) +
                              (digits == Digits::kDecimalOrHex ? " (or 0x and hexadecimal)" : "");
    return CLI::Validator(
        [smallest, largest, digits, range](std::string& text) -> std::string {
            if (wholeNumberIn(text, smallest, largest, digits)) {
                return {};
            }
            return "takes " + range + ", not '" + text + "'";
        },
        "", "WholeNumber");
}

// Accepts a decimal number (as 0.5 or 2) within [smallest, largest]; refuses anything else with
// "takes a number from SMALLEST to LARGEST, not VALUE".
inline CLI::Validator decimalNumber(double smallest, double largest) {
    char range[96];
    std::snprintf(range, sizeof range, "a number from %g to %g", smallest, largest);
    return CLI::Validator(
        [smallest, largest, range = std::string(range)](std::string& text) -> std::string {
            bool plain = !text.empty() && text.size() <= 32;
            for (const char c : text) {
                plain = plain && ((c >= '0' && c <= '9') || c == '.');
            }
            char* end = nullptr;
            const double value = plain ? std::strtod(text.c_str(), &end) : 0;
            if (plain && end == text.c_str() + text.size() && value >= smallest &&
                value <= largest) {
                return {};
            }
            return "takes " + range + ", not '" + text + "'";
        },
        "", "DecimalNumber");
}

// Turns one of the names in `values` (any letter case) into its value; refuses anything else
// with "takes A or B, not VALUE".
inline CLI::Validator namedValue(std::vector<std::pair<std::string, std::string>> values) {
    std::string list;
    for (size_t i = 0; i < values.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i].first;
    }
    return CLI::Validator(
        [values, list](std::string& text) -> std::string {
            for (const auto& [name, value] : values) {
                if (CLI::detail::to_lower(text) == CLI::detail::to_lower(name)) {
                    text = value;
                    return {};
                }
            }
            return "takes " + list + ", not '" + text + "'";
        },
        "", "NamedValue");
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
