// A CLI11 check for a floating-point option: a finite number from `low` to `high`. CLI::Range
// alone lets nan through (every comparison with it is false) and, with an infinite bound,
// infinities.
#pragma once

#include <CLI/CLI.hpp>

#include <cmath>
#include <sstream>
#include <string>

namespace sentrim::programs {

inline CLI::Validator finiteRange(double low, double high) {
    std::ostringstream range;
    range << "[" << low << " - " << high << "]";
    return CLI::Validator(
        [low, high, range = range.str()](const std::string& text) -> std::string {
            double value = 0;
            if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < low ||
                value > high) {
                return "not a number in " + range + ": " + text;
            }
            return {};
        },
        "FLOAT in " + range.str());
}

}  // namespace sentrim::programs
