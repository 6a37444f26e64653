// One line of the temperature log, as the sampling worker hands it over once per cycle.
#pragma once

#include <cstdint>

namespace sentrim::app {

struct LogRecord {
    int32_t cpuCelsius = 0;  // as the thermal reading returned it; -1 when it failed
    int32_t mbCelsius = 0;
    int32_t cpuFanRpm = 0;  // the last valid processor fan value
    int32_t caseFan1Rpm = 0;
    int32_t caseFan2Rpm = 0;   // always 0 on this board
    int32_t processorHot = 0;  // 1 when the processor's thermal state is not 0
};

}  // namespace sentrim::app
