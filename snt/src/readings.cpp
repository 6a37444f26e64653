// The three sensor readings of the monitoring API. The local path hands the caller's outputs to
// the hardware access library and normalises its results; the remote path (a session) checks
// the request and fails until sessions exist in this library.
#include <cstdint>

#include "kbio_api.h"
#include "snt_api.h"

extern "C" {

SNT_API int32_t SNTMonitorVoltage(int32_t selector, int32_t* millivolts, SessionHandle session) {
    if (session != nullptr) {
        return 0;  // no session transport yet
    }
    return KBIO_MonitorVoltage(selector, millivolts) != 0 ? 1 : 0;
}

SNT_API int32_t SNTMonitorThermal(int32_t sensor, SessionHandle session, int32_t* state) {
    if (session != nullptr) {
        // An unknown sensor is refused before anything is sent; everything else fails as a
        // request that could not be sent.
        return sensor == 0 || sensor == 1 ? -1 : 0;
    }
    const auto raw = static_cast<uint32_t>(KBIO_MonitorThermal(sensor));
    if ((raw & 0xFF) == 0xFF) {
        return -1;
    }
    if (state != nullptr) {
        *state = static_cast<int32_t>(raw >> 30);
    }
    return static_cast<int8_t>(raw & 0xFF);
}

SNT_API int32_t SNTGetFanSpeed(int32_t fan, int32_t* speed, int32_t* status,
                               SessionHandle session) {
    if (session != nullptr) {
        return 0;  // no session transport yet
    }
    return KBIO_GetFanSpeed(fan, speed, status) != 0 ? 1 : 0;
}

}  // extern "C"
