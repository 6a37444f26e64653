// The samples of a page in Prometheus's text format, for tests: "name{labels}" (as the page
// writes it) to the value's text. Comment lines are skipped.
#pragma once

#include <map>
#include <sstream>
#include <string>

namespace sentrim::testing {

inline std::map<std::string, std::string> expositionSamples(const std::string& text) {
    std::map<std::string, std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.rfind(' ');
        if (!line.empty() && line[0] != '#' && space != std::string::npos) {
            found[line.substr(0, space)] = line.substr(space + 1);
        }
    }
    return found;
}

}  // namespace sentrim::testing
