// The firmware's power-on setting through the driver: the firmware segment is copied and scanned
// for the "*COR" record that leads to the power-on entry; then, under the firmware lock, the
// request table goes into the shared transfer area (made with 4096 bytes when there is none), the
// firmware's read function puts its table there, the library reads it back and walks its items,
// and the write form writes the changed table and calls the firmware's write function. Every exit
// after the area was had releases it and marks it absent (its handle stays recorded).
#pragma once

#include <cstdint>

#include "operation_answer.h"
#include "process_state.h"

namespace sentrim::kbio {

// The size the shared transfer area is made with for the power-on exchange.
inline constexpr uint32_t kPowerOnAreaSize = 4096;

// The read form: done with 1; mode, firstTime and secondTime are written only then, and only for
// the items the table holds.
Answer readPowerOnTime(ProcessState& state, int32_t& mode, int32_t& firstTime, int32_t& secondTime);

// The write form: done with 1 when the firmware took the table.
Answer writePowerOnTime(ProcessState& state, uint32_t mode, uint32_t firstTime,
                        uint32_t secondTime);

}  // namespace sentrim::kbio
