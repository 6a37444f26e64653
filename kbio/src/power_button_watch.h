// The power-button watch of a process: the callback registered with KBIONotifyPowerOffButton and
// the `power-button watcher` thread that waits in the driver for the button and calls it.
//
// Watch states: idle (no callback) -> watching (the watcher waits in the driver) -> calling (the
// callback runs on the watcher) -> watching again when it returns 1, idle on any other result,
// on a failed wait or after the stop event. One watch per process. The callback stays
// registered until the watcher has finished with it, so a start during the last call is refused.
#pragma once

#include <cstdint>

#include "process_state.h"

namespace sentrim::kbio {

using PowerButtonHandler = int32_t (*)(int32_t event);

// The results of start() and stop().
inline constexpr int32_t kWatchDone = 0;
inline constexpr int32_t kWatchNoDriver = 2;
inline constexpr int32_t kWatchBusy = 32;
inline constexpr int32_t kWatchStartFailed = 117;

// Registers `handler` and starts the watcher on the channel, then waits for the watcher's start
// signal (set only when its first wait fails) for the start wait: 5 s, or the number of
// milliseconds in SENTRIM_KBIO_POWER_BUTTON_START_MS (a setting for tests, read at every start).
int32_t startPowerButtonWatch(ProcessState& state, PowerButtonHandler handler);

// Sends the cancel on a second connection to the driver, with the stop flag set so that the
// woken watcher reports the stop event, and waits up to 5 s for the watcher to end.
int32_t stopPowerButtonWatch(ProcessState& state);

// The library's unload: a running watch is stopped as above; a watcher still waiting then (the
// driver refused the cancel) has its channel closed under it, and the unload waits until its
// thread has ended, so none of the library's code runs after it.
void endPowerButtonWatch(ProcessState& state);

}  // namespace sentrim::kbio
