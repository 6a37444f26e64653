// The parameter record's fields by name, for the control channel and the firmware's alarms: the
// header and status words, the date and version, every threshold block's words and the board and
// watchdog settings. A pure model over parameter_record.h's offsets.
//
// Names: header1, header2, checksum, status1-3, year (16-bit), month, day (8-bit), version,
// system1 (1540), system2 (1816), system3 (1824), parameter1, parameter2, parameter4,
// watchdog-mode, watchdog-time; per fan N of 0, 1, 2, 4: fanN.enable, fanN.second, fanN.first;
// per voltage selector S: voltS.enable, voltS.second, voltS.first; per thermal sensor N of 1, 0:
// thermalN.enable, thermalN.limit. Every other field is 32-bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parameter_record.h"

namespace sentrim::board {

// The fans and voltage selectors with a threshold block, in the record's order.
inline constexpr std::array<uint32_t, 4> kThresholdFans = {0, 1, 2, 4};
inline constexpr std::array<uint32_t, 10> kThresholdSelectors = {1,  2,   4,   8,  16,
                                                                 32, 256, 128, 64, 512};

// Where a fan's, a rail's or a thermal sensor's block starts; nullopt for one without a block.
std::optional<size_t> fanBlockOffset(uint32_t fan);
std::optional<size_t> voltageBlockOffset(uint32_t selector);
std::optional<size_t> thermalBlockOffset(uint32_t sensor);

// `record` with the limit checking of every fan, rail and thermal sensor off (the limits kept) and
// its checksum made to hold.
ParameterRecord withEveryCheckOff(ParameterRecord record);

struct ParameterField {
    std::string name;
    size_t offset = 0;
    size_t size = 4;  // 1, 2 or 4 bytes, little-endian
};

// Every named field, in offset order.
const std::vector<ParameterField>& parameterFields();
std::optional<ParameterField> parameterField(std::string_view name);

uint32_t readParameterField(const ParameterRecord& record, const ParameterField& field);
// Stores the low `field.size` bytes of `value`.
void writeParameterField(ParameterRecord& record, const ParameterField& field, uint32_t value);

}  // namespace sentrim::board
