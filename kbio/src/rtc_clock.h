// The system clock set from the board's real-time clock: CMOS status register A is read until
// its update-in-progress bit (7) is clear, then the seconds, minutes, hours, day, month, year and
// century bytes, each two BCD digits; the machine's clock is set through the SystemTime seam
// while the privilege is held.
#pragma once

#include <chrono>

#include "operation_answer.h"
#include "process_state.h"
#include "system_time.h"

namespace sentrim::kbio {

// How long the clock may stay in its update. The real flag is set about 244 us before each
// update and stays set for at most about 2 ms, so a flag still set after this is a clock that
// does not run (or a driver that answers garbage).
inline constexpr std::chrono::milliseconds kRtcUpdateWait{20};

// Unavailable without the driver; refused (the clock is not set) when status register A stays
// busy past kRtcUpdateWait, a CMOS read fails, or the privilege cannot be had (EPERM); otherwise
// done with 1 when the privilege was dropped again, 0 when dropping it failed.
Answer adjustSystemTime(ProcessState& state, SystemTime& clock);

}  // namespace sentrim::kbio
