/*
 * Turns readings and limits into display text. A missing reading becomes three dashes, so a real 0
 * stays distinct from a failure, and a limit's state decides whether its number is looked at.
 */
#include "reading_texts.h"

#include <bit>
#include <cstdio>

namespace sentrim::readings {

std::string temperatureText(const std::optional<int>& celsius) {
    return celsius ? std::to_string(*celsius) : "---";
}

std::string fanText(const std::optional<int32_t>& rpm) {
    return rpm ? std::to_string(*rpm) : "---";
}

double volts(int32_t selector, int32_t millivolts) {
    // Widened to double, this factor lies slightly above 0.001, so 5005 mV gives just over 5.005
    // and prints as 5.01.
    const double factor = std::bit_cast<float>(uint32_t{0x3A83126F});  // 0.001f
    const bool asSigned = selector == 2 || selector == 256;
    // Read as unsigned, -5 becomes 4294967291 and prints as 4294967.50.
    const double value = asSigned ? static_cast<double>(millivolts)
                                  : static_cast<double>(static_cast<uint32_t>(millivolts));
    return value * factor;
}

std::string voltageText(int32_t selector, const std::optional<int32_t>& millivolts) {
    if (!millivolts) {
        return "---";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", volts(selector, *millivolts));
    return text;
}

std::string limitText(const ShownLimit& limit, const char* unit) {
    switch (limit.state) {
        case ShownLimit::State::kValue:
            return std::to_string(limit.value) + " " + unit;
        case ShownLimit::State::kNone:
            return "none";
        case ShownLimit::State::kNotRepresentable:
            // Leaves the switch for the shared return below; the value is not read.
            break;
    }
    return "not representable";
}

}  // namespace sentrim::readings
