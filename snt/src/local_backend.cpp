// The local board's readings. Every selector, sensor and fan goes to the hardware library as it
// is; it does the checking.
#include "local_backend.h"

#include "kbio_api.h"
#include "sentrim/snt/thermal_word.h"

namespace sentrim::snt {

int32_t LocalBackend::voltage(int32_t selector, int32_t* millivolts) {
    return KBIO_MonitorVoltage(selector, millivolts) != 0 ? 1 : 0;
}

int32_t LocalBackend::thermal(int32_t sensor, int32_t* state) {
    const auto word = static_cast<uint32_t>(KBIO_MonitorThermal(sensor));
    const std::optional<int> celsius = thermalCelsius(word);
    if (!celsius) {
        return -1;
    }
    if (state != nullptr) {
        *state = thermalState(word);
    }
    return *celsius;
}

int32_t LocalBackend::fanSpeed(int32_t fan, int32_t* speed, int32_t* status) {
    return KBIO_GetFanSpeed(fan, speed, status) != 0 ? 1 : 0;
}

Backend& localBackend() {
    static LocalBackend backend;
    return backend;
}

}  // namespace sentrim::snt
