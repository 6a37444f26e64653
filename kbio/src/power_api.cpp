// The watchdog time and power exports: KBIO_WatchDogTimer, KBIO_EmergencyPowerOff,
// KBIO_EnablePowerManagement and KBIONotifyPowerOffButton.
#include "export_boundary.h"
#include "kbio_api.h"
#include "power_button_watch.h"
#include "process_state.h"
#include "watchdog_power.h"

using namespace sentrim::kbio;

// Unlike the other exports here, this one passes no process state on, and both kinds of failure
// come back as -1.
extern "C" KBIO_API int32_t KBIO_WatchDogTimer(int32_t operation, uint32_t value) {
    return runExport({.unavailable = -1, .refused = -1},
                     [&] { return watchDogTime(operation, value); });
}

// A refusal gives 0 and an unavailable driver -1, so testing for nonzero alone does not show
// success.
extern "C" KBIO_API int32_t KBIO_EmergencyPowerOff(void) {
    return runExport({.unavailable = -1, .refused = 0},
                     [] { return emergencyPowerOff(processState()); });
}

extern "C" KBIO_API int32_t KBIO_EnablePowerManagement(int32_t flag) {
    return runExport({.unavailable = -1, .refused = 0},
                     [&] { return enablePowerManagement(processState(), flag); });
}

// A null callback means stop. A start blocks until the first wait fails or the start wait runs
// out, 5000 ms by default.
extern "C" KBIO_API int32_t KBIONotifyPowerOffButton(PowerButtonCallback callback) {
    return runExport(
        {.unavailable = KBIO_NOTIFY_NO_DRIVER, .refused = KBIO_NOTIFY_WAIT_FAILED}, [&] {
            ProcessState& state = processState();
            // Start and stop report their own failures as codes, so even kWatchBusy travels as a
            // done answer and reaches the caller as the value.
            return Answer::done(callback != nullptr ? startPowerButtonWatch(state, callback)
                                                    : stopPowerButtonWatch(state));
        });
}
