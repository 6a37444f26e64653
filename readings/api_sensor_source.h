// The readings of the local board: the monitoring API for sensors (always without a session)
// and the hardware access library for the disks' SMART data.
#pragma once

#include "sensor_source.h"

namespace sentrim::readings {

class ApiSensorSource : public SensorSource {
  public:
    int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) override;
    int32_t voltage(int32_t selector, int32_t* millivolts) override;
    int32_t thermal(int32_t sensor, int32_t* state) override;
    int32_t smartAttribute(int32_t disk, int32_t attribute, SmartRecord& record) override;
};

}  // namespace sentrim::readings
