// The sensor readings of the monitoring API: each export resolves its session into a back-end
// and delegates; no exception crosses the interface (a failure becomes the export's failure
// value).
#include <cstdint>

#include "export_guard.h"
#include "snt_api.h"
#include "snt_backend.h"

using sentrim::snt::guarded;

extern "C" {

SNT_API int32_t SNTMonitorVoltage(int32_t selector, int32_t* millivolts, SessionHandle session) {
    return guarded(0,
                   [&] { return sentrim::snt::backendFor(session).voltage(selector, millivolts); });
}

SNT_API int32_t SNTMonitorThermal(int32_t sensor, SessionHandle session, int32_t* state) {
    return guarded(-1, [&] { return sentrim::snt::backendFor(session).thermal(sensor, state); });
}

SNT_API int32_t SNTGetFanSpeed(int32_t fan, int32_t* speed, int32_t* status,
                               SessionHandle session) {
    return guarded(0,
                   [&] { return sentrim::snt::backendFor(session).fanSpeed(fan, speed, status); });
}

}  // extern "C"
