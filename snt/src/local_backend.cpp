// The local board: the hardware access library, its results normalised to the API's. Every
// selector, sensor and fan goes to the hardware library as it is; it does the checking.
#include "kbio_api.h"
#include "sentrim/snt/thermal_word.h"
#include "snt_backend.h"

namespace sentrim::snt {

namespace {

class LocalBackend final : public Backend {
  public:
    int32_t voltage(int32_t selector, int32_t* millivolts) override {
        return KBIO_MonitorVoltage(selector, millivolts) != 0 ? 1 : 0;
    }
    int32_t thermal(int32_t sensor, int32_t* state) override;
    int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) override {
        return KBIO_GetFanSpeed(fan, speed, status) != 0 ? 1 : 0;
    }
};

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

}  // namespace

Backend& localBackend() {
    static LocalBackend backend;
    return backend;
}

}  // namespace sentrim::snt
