// Where the board's readings are taken from (readBoard). The calls keep the conventions of the
// monitoring API and the hardware access library, so the real source only forwards them.
#pragma once

#include <array>
#include <cstdint>

namespace sentrim::readings {

// One entry of a disk's SMART attribute table: byte 0 the attribute number, byte 5 the first
// raw byte (the temperature for attribute 194).
using SmartRecord = std::array<uint8_t, 12>;

class SensorSource {
  public:
    virtual ~SensorSource() = default;

    // Non-zero when *speed (revolutions per minute) and *status (1 = valid) were written.
    virtual int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) = 0;
    // Non-zero when *millivolts was written.
    virtual int32_t voltage(int32_t selector, int32_t* millivolts) = 0;
    // The temperature as a signed 8-bit value, -1 for failure. On success *state (when not
    // null) receives the thermal state 0 to 3; on failure it is left alone.
    virtual int32_t thermal(int32_t sensor, int32_t* state) = 0;
    // Non-zero when `record` received the table entry of `attribute`; on failure `record` is
    // left alone.
    virtual int32_t smartAttribute(int32_t disk, int32_t attribute, SmartRecord& record) = 0;
};

}  // namespace sentrim::readings
