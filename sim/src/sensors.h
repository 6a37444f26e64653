// The simulated board's sensors: two temperature sensors, the fan headers and the voltage rails,
// as the sensor requests of the KBIODD driver see them. The model answers each request with the
// raw 32-bit value the hardware would give; raw values are chosen so that the library's
// conversions (sensor_conversion.h, raw to physical) turn them into the values the board shows.
//
// The board that `Scenario::kSteady` shows, and that `Scenario::kDemo` starts from:
//
//   reading                         shown value    raw answer
//   thermal 1, processor            40 C           0x00000028
//   thermal 0, main board           32 C           0x00000020
//   driver fan 0, processor fan     3000 rpm       1800
//   driver fan 1, case fan          2500 rpm       2160
//   driver fan 2                    2000 rpm       2700
//   driver fan 3                    no fan         0xFFFF (the count of a stopped fan)
//   driver fan 4                    1500 rpm       3599
//   selector 1, 12V                 12000 mV       192
//   selector 2, -12V                -12018 mV      192  (with the reference 192 of selector 16)
//   selector 4, 5V                  5000 mV        192
//   selector 8, -5V                 -4981 mV       290  (with the reference 192 of selector 16)
//   selector 16, 3.3V, reference    3300 mV        192
//   selector 32                     -5 mV          0    (the conversion ignores the raw value)
//   selector 64, CPU core           1500 mV        192
//   selector 128, Li battery        3000 mV        174
//   selector 256, standby 3.3V      3300 mV        192
//   selector 512, 2.5V              2502 mV        216
//   selector 1024, 5V               5009 mV        147
//   selector 2048, 3.3V             3296 mV        206
//
// Each rail has a nominal value (12000, -12000, 5000, -5000, 3300, -5, 1500, 3000, 5000, 2500,
// 5000 and 3300 mV in selector order); the raw answer is the one whose conversion comes closest
// to it. Voltage readings are 16-bit words (raw 0 to 0xFFFF), fan counts 1 to 0xFFFE with 0xFFFF
// for a stopped fan. The negative rails (selectors 2 and 8) are converted against selector 16's
// raw reading, so their raw answers follow selector 16: they keep showing their value when the
// 3.3V reading moves.
//
// Thermal raw answers carry the temperature as a signed 8-bit number in the low byte and the
// driver's state code in bits 31-30, which the model leaves 0. A temperature of -1 C therefore
// reads 0xFF in the low byte, which the library takes for a failed reading, as it would on the
// real board.
//
// The model is a plain state object; whoever serves it serialises access.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

#include "scenario.h"
#include "sensor_source.h"

namespace sentrim::sim {

using board::RawAnswer;
using board::SensorKind;
using board::SensorSource;

class Sensors : public SensorSource {
  public:
    explicit Sensors(Scenario scenario);

    // Driver answers. Requests for a sensor, fan or selector the board does not have are
    // refused; so is one the control side made refused.
    RawAnswer thermal(uint32_t sensor) const override;    // sensors 0 and 1
    RawAnswer fan(uint32_t driverFan) const override;     // driver fans 0 to 4 (3 is empty)
    RawAnswer voltage(uint32_t selector) const override;  // single-bit selectors 1 to 2048

    // Control: pin a reading at a value in physical units. The reading answers the raw value
    // whose conversion comes closest to it (temperatures are limited to a signed byte, a fan
    // slower than the slowest count reads as stopped), until clearOverride; the demo scenario
    // does not move a pinned reading. Returns false for a sensor, fan or selector the board
    // does not have, and for driver fan 3, which has no fan to set.
    bool setTemperature(uint32_t sensor, int celsius);
    bool setFanRpm(uint32_t driverFan, int rpm);
    bool setMillivolts(uint32_t selector, int millivolts);

    // Control: make a request answer this raw value exactly, such as one of the failure forms
    // (thermal low byte 0xFF; fan count 0, 0xFFFFFFFF or 0xFFFF; voltage 0xFFFFFFFF), until
    // clearOverride. Replaces a pinned value. Returns false for an identifier the driver does
    // not answer.
    bool setRaw(SensorKind kind, uint32_t id, uint32_t raw);

    // Control: make a request refused (or answered again). A refusal hides, but keeps, a pinned
    // or raw value. Returns false for an identifier the driver does not answer.
    bool setRefused(SensorKind kind, uint32_t id, bool refused);

    // Control: drop the pinned value, the raw value and the refusal of one reading, returning
    // it to the model. Returns false for an identifier the driver does not answer.
    bool clearOverride(SensorKind kind, uint32_t id);

    // Moves the demo board on by `elapsed`, in fixed steps of kDemoStep; time that does not fill
    // a step is kept for the next call, so the board depends only on the total time advanced.
    // The same sequence of calls always gives the same board. A gap longer than kLongestAdvance
    // counts as kLongestAdvance (the board has long settled by then), which bounds the work of
    // one call. Negative time is ignored. The steady board never changes.
    void advance(std::chrono::milliseconds elapsed);
    // Back to the scenario's power-up readings, every override cleared.
    void reset() {
        const uint64_t next = revision_ + 1;
        *this = Sensors(scenario_);
        revision_ = next;
    }
    // The steady board's answers change only through the control calls above, each of which
    // moves the revision on; the demo board's move by themselves.
    std::optional<uint64_t> revision() const override {
        return scenario_ == Scenario::kSteady ? std::optional(revision_) : std::nullopt;
    }
    static constexpr std::chrono::milliseconds kDemoStep{500};
    static constexpr std::chrono::milliseconds kLongestAdvance{std::chrono::hours{24}};

    // What the library shows: SensorSource::shownCelsius, shownRpm and shownMillivolts.

  private:
    // One reading: the living board's value and what the control side laid over it.
    struct Reading {
        double model = 0;             // physical units; what the board gives on its own
        std::optional<int> pinned;    // physical units, set by the control side
        std::optional<uint32_t> raw;  // exact raw answer, set by the control side
        bool refused = false;
    };

    static constexpr size_t kThermalSensors = 2;
    static constexpr size_t kFanHeaders = 5;
    static constexpr size_t kRails = 12;

    static int physicalValue(const Reading& reading);
    static std::optional<RawAnswer> controlAnswer(const Reading& reading);
    // The reading a control call is about to change (the revision moves on); null for an
    // identifier the driver does not answer.
    Reading* changing(SensorKind kind, uint32_t id);
    uint32_t referenceRaw() const;
    void demoStep();

    Scenario scenario_;
    std::array<Reading, kThermalSensors> thermals_{};
    std::array<Reading, kFanHeaders> fans_{};
    std::array<Reading, kRails> rails_{};  // index: the selector's bit number

    // The demo board's hidden state.
    std::mt19937 random_;
    double load_ = 0;        // 0 idle to 1 full
    double loadTarget_ = 0;  // where the load is heading
    std::chrono::milliseconds pendingTime_{0};
    uint64_t revision_ = 0;
};

}  // namespace sentrim::sim
