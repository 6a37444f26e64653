// A board reached through a session, while this library has no session transport: each request
// is checked as a remote request is, and then fails as a request that could not be sent. Nothing
// reaches the local board and no output is written. The remote back-end replaces it.
#include "snt_backend.h"

namespace sentrim::snt {

namespace {

class UnconnectedSessionBackend final : public Backend {
  public:
    int32_t voltage(int32_t, int32_t*) override { return 0; }
    int32_t thermal(int32_t sensor, int32_t*) override {
        // An unknown sensor is refused before anything would be sent (0); a known one fails as
        // a request that could not be sent (-1).
        return sensor == 0 || sensor == 1 ? -1 : 0;
    }
    int32_t fanSpeed(int32_t, int32_t*, int32_t*) override { return 0; }

    int32_t voltageThreshold(int32_t, int32_t*, int32_t*, int32_t*) override { return 0; }
    int32_t setVoltageThreshold(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t fanThreshold(int32_t, int32_t*, int32_t*, int32_t*) override { return 0; }
    int32_t setFanThreshold(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t thermalThreshold(int32_t, int32_t*) override { return 0; }
    int32_t setThermalThreshold(int32_t, int32_t) override { return 0; }

    int32_t setErrorEventHandler(ErrorEventHandler, uintptr_t) override { return 0; }
    int32_t errorLog(uint8_t*) override { return 0; }

    int32_t setWatchdogTimer(int32_t, int32_t) override { return 0; }
    int32_t setParameters(int32_t, int32_t) override { return 0; }
    int32_t systemInfo(SystemInfoRecord*) override { return 0; }
};

}  // namespace

Backend& unconnectedSessionBackend() {
    static UnconnectedSessionBackend backend;
    return backend;
}

}  // namespace sentrim::snt
