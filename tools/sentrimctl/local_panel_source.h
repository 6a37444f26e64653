// Where sentrimctl takes the local board's readings from: the monitoring API, as the monitor
// does, except for the panel's fans and rails. Those are read together through the hardware
// access library's operations (readFansAndRails), in two round trips to the driver instead of
// nine; the driver receives the same requests in the same order, and each call below answers as
// the API's call would have.
#pragma once

#include <vector>

#include "api_sensor_source.h"
#include "sensor_readings.h"

namespace sentrim::tools {

class LocalPanelSource : public readings::ApiSensorSource {
  public:
    // Reads the processor and case fans and the panel's rails, in the order the readings take
    // them (readings::readBoard). Each answer is given once; a fan or rail asked again, or not
    // read here, goes through the API.
    void readPanel();

    int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) override;
    int32_t voltage(int32_t selector, int32_t* millivolts) override;

  private:
    // The answer read for `number` of `kind` (taken from the set), or none.
    bool take(kbio::SensorQuery::Kind kind, int32_t number, kbio::SensorQuery& query);

    std::vector<kbio::SensorQuery> panel_;
};

}  // namespace sentrim::tools
