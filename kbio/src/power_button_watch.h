// The power-button watch of a process: the callback registered with KBIONotifyPowerOffButton and
// the `power-button watcher` thread that waits in the driver for the button and calls it.
//
// Watch states: idle (no callback) -> watching (the watcher waits in the driver) -> calling (the
// callback runs on the watcher) -> watching again when it returns 1, idle on any other result,
// on a failed wait or after the stop event. One watch per process. The callback stays
// registered until the watcher has finished with it, so a start during the last call is refused.
//
// A cancel reaches the waits of every process. The driver's answer says whether a press or a
// cancel ended a wait, so a watcher woken by a cancel that its own process did not ask for
// (another process stopping its watch) waits again without a word; only its own stop ends it,
// whenever that stop comes: while it waits, while the callback runs (the callback may stop the
// watch itself), or while it sends its next wait. A watcher whose channel breaks (the board
// went away for a moment, or another request missed its deadline and closed the channel)
// reopens it and waits again; each such break is a gap in which a press may have been missed,
// counted in powerButtonGaps().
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

// The breaks of the watcher's channel that it waited again after, since the library was loaded.
uint32_t powerButtonGaps();

}  // namespace sentrim::kbio
