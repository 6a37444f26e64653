// The board's sensors as the library names them: the temperature sensors, the fans the panel
// shows and the rails with their labels. The board's firmware names them the same way in its
// error events.
#pragma once

#include <array>
#include <cstdint>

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

inline constexpr int32_t kProcessorSensor = 1;
inline constexpr int32_t kBoardSensor = 0;
inline constexpr int32_t kProcessorFan = 0;
inline constexpr int32_t kCaseFan = 2;

}  // namespace sentrim::formats
