/*
 * Packs a board error event into its two words and turns such words back into text.
 * errorEventWords holds the value within 16 bits and puts the unit above it; errorEventText splits
 * the detail word again and words it by source. The sign rule applied when packing has to match
 * the one used when printing, or negative readings come out as large positive ones. One table
 * serves the name lookups in both directions.
 */
#include "error_event_words.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "board_sensors.h"

namespace sentrim::formats {

namespace {

struct SourceName {
    ErrorSource source;
    std::string_view name;
};
constexpr std::array<SourceName, 6> kSourceNames = {{{ErrorSource::kFan, "fan"},
                                                     {ErrorSource::kRail, "rail"},
                                                     {ErrorSource::kTemperature, "temperature"},
                                                     {ErrorSource::kProcessorHot, "hot"},
                                                     {ErrorSource::kMemory, "memory"},
                                                     {ErrorSource::kBus, "bus"}}};

// Picks the clamping range in errorEventWords. The sources listed here are the ones errorEventText
// prints through signedText, so a change in one place needs the same change in the other.
bool signedValue(ErrorSource source) {
    return source == ErrorSource::kRail || source == ErrorSource::kTemperature ||
           source == ErrorSource::kProcessorHot;
}

// `digits` is a minimum width, padded with zeros; a larger value is printed in full. The longest
// result, 0x and eight digits, fits the buffer with its terminator.
std::string hexWord(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// "12V rail", or "rail 8" for a rail without a label: the rail's name either way.
std::string railText(uint16_t selector) {
    const std::string name = railName(selector);
    // railName's fallback already starts with "rail ", so adding the suffix there would give "rail
    // 8 rail".
    return name.starts_with("rail ") ? name : name + " rail";
}

// "fan 2 (CASE FAN)": the number the firmware reports and the fan's name; "fan 3" for a number
// without a fan.
std::string fanText(uint16_t fan) {
    const std::string name = fanName(fan);
    const std::string number = "fan " + std::to_string(fan);
    // fanName falls back to the same "fan N" text, so equality means that the number has no name.
    return name == number ? number : number + " (" + name + ")";
}

std::string sensorName(uint16_t sensor) {
    if (sensor == kProcessorSensor) {
        return "processor";
    }
    if (sensor == kBoardSensor) {
        return "main-board";
    }
    return "sensor " + std::to_string(sensor);
}

// Splits bus << 8 | device << 3 | function: 0x00FA gives bus 00, device 1F, function 2, printed as
// 00:1F.2.
std::string pciFunction(uint16_t unit) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%02X.%u", unit >> 8, (unit >> 3) & 0x1F, unit & 7u);
    return text;
}

}  // namespace

ErrorEventWords errorEventWords(ErrorSource source, uint16_t unit, int32_t value) {
    const int32_t held = signedValue(source) ? std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)
                                             : std::clamp<int32_t>(value, 0, UINT16_MAX);
    // The mask keeps a negative value's sign bits out of the unit half: unit 8 with -4981 gives
    // 0x0008EC8B.
    return {static_cast<uint32_t>(source),
            uint32_t{unit} << 16 | (static_cast<uint32_t>(held) & 0xFFFF)};
}

std::optional<std::string_view> errorSourceName(uint32_t word0) {
    for (const SourceName& entry : kSourceNames) {
        // Compares plain numbers, so a word that names no source simply finds no entry.
        if (static_cast<uint32_t>(entry.source) == word0) {
            return entry.name;
        }
    }
    return std::nullopt;
}

std::optional<ErrorSource> errorSourceNamed(std::string_view name) {
    for (const SourceName& entry : kSourceNames) {
        if (entry.name == name) {
            return entry.source;
        }
    }
    return std::nullopt;
}

std::string errorEventSubject(ErrorSource source, uint16_t unit) {
    switch (source) {
        case ErrorSource::kFan:
            return fanText(unit) + " below limit";
        case ErrorSource::kRail:
            return railText(unit) + " outside limits";
        case ErrorSource::kTemperature:
            return sensorName(unit) + " temperature above limit";
        // The remaining sources have no subject; errorEventText words them whole.
        default:
            return {};
    }
}

std::string errorEventText(uint32_t word0, uint32_t word1) {
    const uint16_t unit = errorEventUnit(word1);
    const uint16_t value = errorEventValue(word1);
    // Reading the 16 bits as signed undoes the packing: 0xEC8B becomes -4981 again. Fan speeds use
    // the unsigned value instead, so 40000 rpm does not turn negative.
    const std::string signedText = std::to_string(static_cast<int16_t>(value));
    switch (word0) {
        case static_cast<uint32_t>(ErrorSource::kFan):
            return errorEventSubject(ErrorSource::kFan, unit) + ": " + std::to_string(value) +
                   " rpm";
        case static_cast<uint32_t>(ErrorSource::kRail):
            return errorEventSubject(ErrorSource::kRail, unit) + ": " + signedText + " mV";
        case static_cast<uint32_t>(ErrorSource::kTemperature):
            return errorEventSubject(ErrorSource::kTemperature, unit) + ": " + signedText + " C";
        case static_cast<uint32_t>(ErrorSource::kProcessorHot):
            return "processor hot: " + signedText + " C";
        case static_cast<uint32_t>(ErrorSource::kMemory):
            return "memory error in slot " + std::to_string(unit) + ": " +
                   (value == 0   ? std::string("corrected")
                    : value == 1 ? std::string("uncorrected")
                                 : "code " + hexWord(value, 4));
        case static_cast<uint32_t>(ErrorSource::kBus):
            return "bus error at PCI " + pciFunction(unit) + ": status " + hexWord(value, 4);
        default:
            return "unknown error event " + hexWord(word0, 8) + " " + hexWord(word1, 8);
    }
}

}  // namespace sentrim::formats
