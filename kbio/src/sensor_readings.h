// Temperatures, fan speeds and voltages read through the driver and converted to degrees Celsius,
// revolutions per minute and millivolts. Each operation opens the driver channel when needed and
// returns Outcome::kUnavailable, sending nothing, when it cannot be opened. A reply too short to
// hold its reading is a refused request, never a reading of zero.
#pragma once

#include <cstdint>

#include "operation_answer.h"
#include "process_state.h"

namespace sentrim::kbio {

// Done with the thermal value of `sensor` (sensor 1: the processor average with its state bits).
Answer readThermal(ProcessState& state, int32_t sensor);

// Done with 1 or 0 as the fan-speed export returns; `speed` and `status` are written only then.
Answer readFanSpeed(ProcessState& state, int32_t fan, int32_t& speed, int32_t& status);

// Done with 1 and `millivolts` set, or with 0 for a reading the driver reports as failed.
Answer readVoltage(ProcessState& state, int32_t selector, int32_t& millivolts);

// Done with 1 after filling all 13 words; a word whose request fails holds 0.
Answer readAllStatus(ProcessState& state, int32_t* record);

}  // namespace sentrim::kbio
