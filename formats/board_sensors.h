// The board's sensors as the library names them: the temperature sensors, the fans the panel
// shows and the rails with their labels. The board's firmware names them the same way in its
// error events.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sentrim::formats {

struct Rail {
    int32_t selector;
    const char* label;
};

// The rails the panel shows, in the order they are read.
inline constexpr std::array<Rail, 7> kPanelRails = {{{1, "12V"},
                                                     {2, "-12V"},
                                                     {4, "5V"},
                                                     {16, "3.3V"},
                                                     {64, "CPU CORE"},
                                                     {256, "STANDBY"},
                                                     {128, "Li.BATTERY"}}};

// The fans the firmware keeps limits for. The board reads the same fan, the processor's, for 0
// and 1: fan 1 is that fan's second set of limits. Fan 2 is the case fan, fan 4 the third fan,
// which the panel shows as a box labelled "FAN" that it never fills.
struct Fan {
    int32_t number;
    const char* name;
};
inline constexpr std::array<Fan, 4> kNamedFans = {
    {{0, "CPU"}, {1, "CPU2"}, {2, "CASE FAN"}, {4, "FAN"}}};

// The one name of a rail, wherever one is shown: the panel's label, or "rail S" for a selector
// the panel does not show.
inline std::string railName(int32_t selector) {
    for (const Rail& rail : kPanelRails) {
        if (rail.selector == selector) {
            return rail.label;
        }
    }
    return "rail " + std::to_string(selector);
}

// The one name of a fan: the panel's label ("CPU", "CASE FAN", "FAN"; "CPU2" for the processor
// fan's second limits), or "fan N" for a number the board has no fan for.
inline std::string fanName(int32_t fan) {
    for (const Fan& named : kNamedFans) {
        if (named.number == fan) {
            return named.name;
        }
    }
    return "fan " + std::to_string(fan);
}

inline constexpr int32_t kProcessorSensor = 1;
inline constexpr int32_t kBoardSensor = 0;
inline constexpr int32_t kProcessorFan = 0;
inline constexpr int32_t kCaseFan = 2;

}  // namespace sentrim::formats
