// The local board (a null session): the hardware access library, its results normalised to the
// API's. Its functions live in one file per concern: readings (local_backend.cpp), thresholds
// (local_thresholds.cpp), board settings and system information (local_settings.cpp), error
// events and the error log (local_error_events.cpp).
#pragma once

#include "snt_backend.h"

namespace sentrim::snt {

class LocalBackend final : public Backend {
  public:
    int32_t voltage(int32_t selector, int32_t* millivolts) override;
    int32_t thermal(int32_t sensor, int32_t* state) override;
    int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) override;

    int32_t voltageThreshold(int32_t selector, int32_t* enable, int32_t* firstLimit,
                             int32_t* secondLimit) override;
    int32_t setVoltageThreshold(int32_t selector, int32_t enable, int32_t firstLimit,
                                int32_t secondLimit) override;
    int32_t fanThreshold(int32_t fan, int32_t* enable, int32_t* firstLimit,
                         int32_t* secondLimit) override;
    int32_t setFanThreshold(int32_t fan, int32_t enable, int32_t firstLimit,
                            int32_t secondLimit) override;
    int32_t thermalThreshold(int32_t sensor, int32_t* threshold) override;
    int32_t setThermalThreshold(int32_t sensor, int32_t threshold) override;

    int32_t setErrorEventHandler(ErrorEventHandler handler, uintptr_t userData) override;
    int32_t errorLog(uint8_t* buffer) override;

    int32_t setWatchdogTimer(int32_t watchdogMode, int32_t watchdogTime) override;
    int32_t setParameters(int32_t selector, int32_t value) override;
    int32_t systemInfo(SystemInfoRecord* record) override;
};

}  // namespace sentrim::snt
