// The board's sensor answers from the machine's hwmon channels: each request reads its mapped
// channel's _input file at once (kept open after the first reading) and answers the raw value
// that the library's conversion turns back into the channel's reading (to within one conversion
// step). A reading without a channel, or whose file cannot be read or holds no number, is
// refused, so programs show "---".
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sensor_mapping.h"
#include "sensor_source.h"
#include "sysfs_files.h"

namespace sentrim::hostd {

class HwmonSensors : public sentrim::board::SensorSource {
  public:
    explicit HwmonSensors(SensorMapping mapping) : mapping_(std::move(mapping)) {}

    sentrim::board::RawAnswer thermal(uint32_t sensor) const override;
    sentrim::board::RawAnswer fan(uint32_t driverFan) const override;
    sentrim::board::RawAnswer voltage(uint32_t selector) const override;

    const SensorMapping& mapping() const { return mapping_; }
    // The channel's reading in degrees C, rpm or millivolts (its multiplier applied, rounded).
    std::optional<long> physical(sentrim::board::SensorKind kind, uint32_t id) const;

  private:
    // The reading of the file at `path`, through a file kept open once read.
    std::optional<int64_t> readInput(const std::string& path) const;

    SensorMapping mapping_;
    mutable std::mutex filesMutex_;
    mutable std::map<std::string, AttributeFile> files_;
};

}  // namespace sentrim::hostd
