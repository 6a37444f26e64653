// The clock exports: KBIO_AdjustSystemTime, KBIO_GetRtcPowerOnTime and KBIO_SetRtcPowerOnTime.
#include "export_boundary.h"
#include "kbio_api.h"
#include "power_on_setting.h"
#include "process_state.h"
#include "rtc_clock.h"
#include "system_time.h"

using namespace sentrim::kbio;

extern "C" KBIO_API int32_t KBIO_AdjustSystemTime(void) {
    // The unavailable outcome has its own number here, 2, while the two power-on exports below
    // pass 0 for it as well as for a refusal.
    return runExport({.unavailable = 2, .refused = 0},
                     [] { return adjustSystemTime(processState(), hostSystemTime()); });
}

extern "C" KBIO_API int32_t KBIO_GetRtcPowerOnTime(int32_t* mode, int32_t* firstTime,
                                                   int32_t* secondTime) {
    // Checked before runExport() because the lambda dereferences all three pointers.
    if (mode == nullptr || firstTime == nullptr || secondTime == nullptr) {
        return invalidArgument(0);
    }
    return runExport({.unavailable = 0, .refused = 0}, [&] {
        return readPowerOnTime(processState(), *mode, *firstTime, *secondTime);
    });
}

extern "C" KBIO_API int32_t KBIO_SetRtcPowerOnTime(const int32_t* mode, const int32_t* firstTime,
                                                   const int32_t* secondTime) {
    if (mode == nullptr || firstTime == nullptr || secondTime == nullptr) {
        return invalidArgument(0);
    }
    return runExport({.unavailable = 0, .refused = 0}, [&] {
        // The casts keep the bit pattern, so a negative argument is not stopped here: -1 reaches
        // writePowerOnTime() as 4294967295.
        return writePowerOnTime(processState(), static_cast<uint32_t>(*mode),
                                static_cast<uint32_t>(*firstTime),
                                static_cast<uint32_t>(*secondTime));
    });
}
