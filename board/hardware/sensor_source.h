// Where the KBIODD driver's sensor answers come from: a simulation's sensors or a
// machine's own hardware. A source answers the three sensor requests with the raw 32-bit values
// the driver returns; what the library shows for an answer (its conversion back to physical
// units) is worked out here once, for every source, so the firmware's alarms compare the same
// values the programs display.
//
// Raw forms (the library's conversion in sensor_conversion.h):
//   thermal   the temperature as a signed 8-bit number in the low byte; low byte 0xFF fails
//   fan       a count 1 to 0xFFFE, 0xFFFF for a stopped fan; 0 and 0xFFFFFFFF fail
//   voltage   a 16-bit word; 0xFFFFFFFF fails. Selectors 2 and 8 (the negative rails) are
//             converted against selector 16's raw reading.
#pragma once

#include <cstdint>
#include <optional>

namespace sentrim::board {

// The three sensor request kinds of the driver, and the identifier each takes:
// kThermal a sensor number (0 main board, 1 processor), kFan a driver fan number (0 to 4),
// kVoltage a single-bit selector (1 to 2048).
enum class SensorKind { kThermal, kFan, kVoltage };

// What the driver answers for one sensor request: a raw 32-bit value, or a refusal.
struct RawAnswer {
    bool refused = false;
    uint32_t raw = 0;

    friend bool operator==(const RawAnswer&, const RawAnswer&) = default;
};

class SensorSource {
  public:
    virtual ~SensorSource() = default;

    virtual RawAnswer thermal(uint32_t sensor) const = 0;
    virtual RawAnswer fan(uint32_t driverFan) const = 0;
    virtual RawAnswer voltage(uint32_t selector) const = 0;

    // A number that changes whenever an answer may have changed, for a source whose answers
    // change only when it is told to; nothing for one whose answers move by themselves (a
    // machine's sensors, a living board).
    virtual std::optional<uint64_t> revision() const { return std::nullopt; }

    // What the library shows for the current raw answer, in degrees C, rpm or millivolts. Empty
    // when the request is refused, when the raw value is a failure form the library rejects (a
    // negative rail also fails when selector 16 does), and for a raw count on driver fan 3, which
    // has no conversion. A stopped fan (0xFFFF) shows 0 rpm.
    std::optional<int> shownCelsius(uint32_t sensor) const;
    std::optional<int> shownRpm(uint32_t driverFan) const;
    std::optional<int> shownMillivolts(uint32_t selector) const;
};

}  // namespace sentrim::board
