/*
 * Checks configuration text line by line, then hands the same text to CLI11's TOML reader. The
 * check stops at the first problem, which from_config throws, so values are parsed only from text
 * that passed. Between lines it remembers the keys seen so far and whether a bracketed list is
 * still open.
 */
#include "strict_config_file.h"

#include <map>
#include <sstream>
#include <string_view>

namespace sentrim::tools {

namespace {

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  a=b " the first kept index is 2 and the last is 4, giving length 3.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string listed(const std::set<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) {
        text += (text.empty() ? "" : ", ") + key;
    }
    return text;
}

}  // namespace

std::optional<std::string> configFileProblem(const std::string& text,
                                             const std::set<std::string>& keys) {
    std::istringstream lines(text);
    std::string raw;
    std::map<std::string, int> seen;  // key and the line it was given on
    bool inList = false;              // within a value in brackets that goes on
    for (int number = 1; std::getline(lines, raw); ++number) {
        const std::string_view line = trimmed(raw);
        const auto problem = [&](const std::string& what) {
            return "line " + std::to_string(number) + " (" + std::string(line) + "): " + what;
        };
        // Must come before the key checks: a list line such as "2," has no key and would be
        // refused. The line with the closing bracket is skipped too.
        if (inList) {
            inList = line.find(']') == std::string_view::npos;
            continue;
        }
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            return problem("a section has no place in this file; every key goes at the top");
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return problem("not a \"key = value\" line");
        }
        const std::string key(trimmed(line.substr(0, equals)));
        if (keys.count(key) == 0) {
            return problem("unknown key '" + key + "'; the keys are " + listed(keys));
        }
        const auto [first, added] = seen.emplace(key, number);
        if (!added) {
            return problem("'" + key + "' is given again (first on line " +
                           std::to_string(first->second) + ")");
        }
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (value.empty()) {
            return problem("'" + key + "' has no value");
        }
        inList = value.front() == '[' && value.find(']') == std::string_view::npos;
    }
    // A list left open would have made the loop skip every later line unchecked.
    if (inList) {
        return "the file ends within a list in brackets";
    }
    return std::nullopt;
}

std::vector<CLI::ConfigItem> StrictConfigFile::from_config(std::istream& input) const {
    // The stream is drained here, so both the check and the parser work from this copy.
    std::ostringstream whole;
    whole << input.rdbuf();
    const std::string text = whole.str();
    if (const auto problem = configFileProblem(text, keys_)) {
        throw CLI::ConfigError("--config: " + *problem);
    }
    std::istringstream again(text);
    return CLI::ConfigTOML::from_config(again);
}

}  // namespace sentrim::tools
