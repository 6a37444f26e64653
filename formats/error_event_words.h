// The two words of a board error event, as the driver hands them to an error-event handler, and
// their text for people. Pure: no I/O.
//
// Word 0 is the event's source:
//   1 fan below its limit             4 processor hot
//   2 rail outside its limits         5 memory error
//   3 temperature over its limit      6 bus error
// Word 1 is the detail: bits 31-16 the unit, bits 15-0 the value.
//   source          unit                                  value
//   fan             the fan number (0, 1, 2, 4)           revolutions per minute (unsigned)
//   rail            the voltage selector (1 ... 2048)     millivolts (signed)
//   temperature     the sensor (0 main board, 1 processor) degrees Celsius (signed)
//   processor hot   the sensor (1)                        degrees Celsius (signed)
//   memory error    the memory slot                       0 corrected, 1 uncorrected
//   bus error       the PCI function: bus << 8 | device << 3 | function   the PCI status word
// Values that do not fit in 16 bits are held at the nearest one that does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sentrim::formats {

enum class ErrorSource : uint32_t {
    kFan = 1,
    kRail = 2,
    kTemperature = 3,
    kProcessorHot = 4,
    kMemory = 5,
    kBus = 6,
};

struct ErrorEventWords {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    bool operator==(const ErrorEventWords&) const = default;
};

// The words of an event from `source` at `unit` with `value` (held within 16 bits: signed for
// rails and temperatures, unsigned otherwise).
ErrorEventWords errorEventWords(ErrorSource source, uint16_t unit, int32_t value);

// The detail word's two halves.
inline uint16_t errorEventUnit(uint32_t word1) {
    return static_cast<uint16_t>(word1 >> 16);
}
inline uint16_t errorEventValue(uint32_t word1) {
    return static_cast<uint16_t>(word1 & 0xFFFF);
}

// The source's short name ("fan", "rail", "temperature", "hot", "memory", "bus"), and back;
// nullopt for a word or name that is no source.
std::optional<std::string_view> errorSourceName(uint32_t word0);
std::optional<ErrorSource> errorSourceNamed(std::string_view name);

// What an event of `source` at `unit` is about, before its value: "fan 2 (CASE FAN) below limit",
// "12V rail outside limits", "processor temperature above limit"; empty for the other sources.
std::string errorEventSubject(ErrorSource source, uint16_t unit);

// The event for people, with the fan's and the rail's names of board_sensors.h, e.g.
// "processor temperature above limit: 95 C", "fan 2 (CASE FAN) below limit: 900 rpm",
// "12V rail outside limits: 10650 mV", "rail 8 outside limits: -4981 mV"; an unknown source reads
// "unknown error event 0x00000009 0x00010002".
std::string errorEventText(uint32_t word0, uint32_t word1);

}  // namespace sentrim::formats
