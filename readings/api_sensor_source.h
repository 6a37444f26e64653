// The readings of a board: the monitoring API for sensors (the local board without a session, or
// the board a session reaches) and the hardware access library for the local disks' SMART data,
// which a session does not reach.
#pragma once

#include "sensor_source.h"
#include "snt_api.h"

namespace sentrim::readings {

class ApiSensorSource : public SensorSource {
  public:
    explicit ApiSensorSource(SessionHandle session = nullptr) : session_(session) {}

    int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) override;
    int32_t voltage(int32_t selector, int32_t* millivolts) override;
    int32_t thermal(int32_t sensor, int32_t* state) override;
    int32_t smartAttribute(int32_t disk, int32_t attribute, SmartRecord& record) override;

  private:
    SessionHandle session_;
};

}  // namespace sentrim::readings
