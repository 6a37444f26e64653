// Where each threshold lives in the firmware's parameter record, and the conversion identifier of
// its raw limits. Only the places the monitoring API accepts are known here; any other selector,
// fan or sensor has none.
//
// Pure, no I/O: the library's threshold functions and the programs that decode the record's
// limits themselves share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "kbio_api.h"

namespace sentrim::snt {

// A ThresholdBlock of a voltage rail or a fan.
struct LimitBlock {
    size_t offset;        // the block's byte offset in the record
    uint32_t identifier;  // the conversion identifier of its limits
};

namespace threshold_places {

inline constexpr uint32_t kFanIdentifierBase = 0x40000000;
inline constexpr uint32_t kVoltageIdentifierBase = 0x80000000;

// Selector or fan, and its block's offset.
using Place = std::pair<int32_t, size_t>;

inline constexpr std::array<Place, 10> kVoltageBlocks = {{
    {1, KBIO_BPR_VOLTAGE_1},
    {2, KBIO_BPR_VOLTAGE_2},
    {4, KBIO_BPR_VOLTAGE_4},
    {8, KBIO_BPR_VOLTAGE_8},
    {16, KBIO_BPR_VOLTAGE_16},
    {32, KBIO_BPR_VOLTAGE_32},
    {64, KBIO_BPR_VOLTAGE_64},
    {128, KBIO_BPR_VOLTAGE_128},
    {256, KBIO_BPR_VOLTAGE_256},
    {512, KBIO_BPR_VOLTAGE_512},
}};

inline constexpr std::array<Place, 4> kFanBlocks = {{
    {0, KBIO_BPR_FAN_0},
    {1, KBIO_BPR_FAN_1},
    {2, KBIO_BPR_FAN_2},
    {4, KBIO_BPR_FAN_4},
}};

template <size_t N>
constexpr std::optional<size_t> find(const std::array<Place, N>& places, int32_t key) {
    for (const auto& [candidate, offset] : places) {
        if (candidate == key) {
            return offset;
        }
    }
    return std::nullopt;
}

}  // namespace threshold_places

// The conversion identifier of a voltage selector or a fan number, known or not.
constexpr uint32_t voltageIdentifier(int32_t selector) {
    return threshold_places::kVoltageIdentifierBase + static_cast<uint32_t>(selector);
}

constexpr uint32_t fanIdentifier(int32_t fan) {
    return threshold_places::kFanIdentifierBase + static_cast<uint32_t>(fan);
}

constexpr std::optional<LimitBlock> voltageBlock(int32_t selector) {
    const std::optional<size_t> offset =
        threshold_places::find(threshold_places::kVoltageBlocks, selector);
    if (!offset) {
        return std::nullopt;
    }
    return LimitBlock{*offset, voltageIdentifier(selector)};
}

constexpr std::optional<LimitBlock> fanBlock(int32_t fan) {
    const std::optional<size_t> offset = threshold_places::find(threshold_places::kFanBlocks, fan);
    if (!offset) {
        return std::nullopt;
    }
    return LimitBlock{*offset, fanIdentifier(fan)};
}

// The byte offset of a ThermalThresholdBlock: sensor 1 (the processor) or 0 (the main board).
constexpr std::optional<size_t> thermalBlock(int32_t sensor) {
    switch (sensor) {
        case 1:
            return KBIO_BPR_THERMAL_PROCESSOR;
        case 0:
            return KBIO_BPR_THERMAL_BOARD;
        default:
            return std::nullopt;
    }
}

// Voltage selectors whose conversion depends on the reference reading (the negative rails).
constexpr bool needsVoltageReference(int32_t selector) {
    return selector == 2 || selector == 8;
}

}  // namespace sentrim::snt
