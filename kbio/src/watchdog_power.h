// The watchdog time in the driver's settings key, and the board's power requests. The power
// requests open the driver channel when needed and return Outcome::kUnavailable, sending
// nothing, when it cannot be opened.
#pragma once

#include <cstdint>

#include "operation_answer.h"
#include "process_state.h"

namespace sentrim::kbio {

// Operation 4 stores `value` and is done with it; operation 8 is done with the stored number, -1
// when the value is missing, 0 when it cannot be read. Done with -1 for other operations; refused
// when the key cannot be opened.
Answer watchDogTime(int32_t operation, uint32_t value);

// IOCTL_KBIO_EMERGENCY_POWER_OFF; done with 1.
Answer emergencyPowerOff(ProcessState& state);
// IOCTL_KBIO_ENABLE_POWER_MANAGEMENT with the flag; done with 1.
Answer enablePowerManagement(ProcessState& state, int32_t flag);

}  // namespace sentrim::kbio
