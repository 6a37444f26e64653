// The sensor exports: argument checks, then the sensor readings over the process's state.
#include "export_boundary.h"
#include "kbio_api.h"
#include "process_state.h"
#include "sensor_readings.h"

using namespace sentrim::kbio;

extern "C" {

// Both failure kinds map to -1, so the return value alone doesn't tell a caller whether the
// channel could not be opened or the request was refused.
KBIO_API int32_t KBIO_MonitorThermal(int32_t sensor) {
    return runExport({.unavailable = -1, .refused = -1},
                     [&] { return readThermal(processState(), sensor); });
}

KBIO_API int32_t KBIO_GetFanSpeed(int32_t fan, int32_t* speed, int32_t* status) {
    if (speed == nullptr || status == nullptr) {
        // Checked before runExport(), because the lambda binds `*speed` and `*status` to
        // references; a null here returns without any driver request.
        return invalidArgument(0);
    }
    return runExport({.unavailable = 0, .refused = 0},
                     [&] { return readFanSpeed(processState(), fan, *speed, *status); });
}

KBIO_API int32_t KBIO_MonitorVoltage(int32_t selector, int32_t* millivolts) {
    if (millivolts == nullptr) {
        return invalidArgument(0);
    }
    return runExport({.unavailable = 0, .refused = 0},
                     [&] { return readVoltage(processState(), selector, *millivolts); });
}

// The array bound is only documentation: the parameter is a plain pointer, so the caller must
// supply KBIO_STATUS_RECORD_WORDS words.
KBIO_API int32_t KBIO_GetAllStatus(int32_t record[KBIO_STATUS_RECORD_WORDS]) {
    if (record == nullptr) {
        return invalidArgument(0);
    }
    // Here the two failures stay apart: -1 for an unavailable channel, 0 for a refusal.
    return runExport({.unavailable = -1, .refused = 0},
                     [&] { return readAllStatus(processState(), record); });
}

}  // extern "C"
