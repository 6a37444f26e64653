/*
 * Forwards sensor readings to the monitoring API with the stored session and returns its results
 * unchanged; SMART records come from the hardware access library instead.
 */
#include "api_sensor_source.h"

#include <algorithm>

#include "kbio_api.h"
#include "snt_api.h"

namespace sentrim::readings {

// smartAttribute copies the whole entry into the record without a bounds check, so their sizes
// must agree.
static_assert(sizeof(SmartAttributeEntry::bytes) == std::tuple_size_v<SmartRecord>);

int32_t ApiSensorSource::fanSpeed(int32_t fan, int32_t* speed, int32_t* status) {
    return SNTGetFanSpeed(fan, speed, status, session_);
}

int32_t ApiSensorSource::voltage(int32_t selector, int32_t* millivolts) {
    return SNTMonitorVoltage(selector, millivolts, session_);
}

int32_t ApiSensorSource::thermal(int32_t sensor, int32_t* state) {
    return SNTMonitorThermal(sensor, session_, state);
}

int32_t ApiSensorSource::smartAttribute(int32_t disk, int32_t attribute, SmartRecord& record) {
    // 0 means failure here, and record is left untouched.
    if (session_ != nullptr) {
        return 0;
    }
    SmartAttributeEntry entry{};
    const int32_t result = KBIO_GetSmartAttribute(disk, attribute, &entry);
    if (result != 0) {
        std::copy(std::begin(entry.bytes), std::end(entry.bytes), record.begin());
    }
    return result;
}

}  // namespace sentrim::readings
