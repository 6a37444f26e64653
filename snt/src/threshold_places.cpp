/*
 * Translates the API's selectors, fan numbers and sensors into offsets in the parameter record
 * and, for voltages and fans, conversion identifiers. `voltageBlock` and `fanBlock` look their key
 * up in a fixed table and add the identifier; an unknown key yields no value, which callers must
 * test for. The identifiers themselves are computed without the tables.
 */
#include "threshold_places.h"

#include <array>
#include <utility>

#include "kbio_api.h"

namespace sentrim::snt {

namespace {

// Separate bases keep equal numbers apart: fan 1 becomes 0x40000001 and voltage selector 1 becomes
// 0x80000001.
constexpr uint32_t kFanIdentifierBase = 0x40000000;
constexpr uint32_t kVoltageIdentifierBase = 0x80000000;

// Selector or fan, and its block's offset.
using Place = std::pair<int32_t, size_t>;

// Keys are matched whole, not as bit masks, so 3 does not select rails 1 and 2 but finds nothing.
constexpr std::array<Place, 10> kVoltageBlocks = {{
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

// The fan number is a key and not an index: 4 is known, 3 is not.
constexpr std::array<Place, 4> kFanBlocks = {{
    {0, KBIO_BPR_FAN_0},
    {1, KBIO_BPR_FAN_1},
    {2, KBIO_BPR_FAN_2},
    {4, KBIO_BPR_FAN_4},
}};

template <size_t N>
std::optional<size_t> find(const std::array<Place, N>& places, int32_t key) {
    for (const auto& [candidate, offset] : places) {
        if (candidate == key) {
            return offset;
        }
    }
    return std::nullopt;
}

}  // namespace

uint32_t voltageIdentifier(int32_t selector) {
    // The unsigned sum is defined for negative selectors too: -1 wraps to 0x7FFFFFFF.
    return kVoltageIdentifierBase + static_cast<uint32_t>(selector);
}

uint32_t fanIdentifier(int32_t fan) {
    return kFanIdentifierBase + static_cast<uint32_t>(fan);
}

std::optional<LimitBlock> voltageBlock(int32_t selector) {
    const std::optional<size_t> offset = find(kVoltageBlocks, selector);
    if (!offset) {
        return std::nullopt;
    }
    return LimitBlock{*offset, voltageIdentifier(selector)};
}

std::optional<LimitBlock> fanBlock(int32_t fan) {
    const std::optional<size_t> offset = find(kFanBlocks, fan);
    if (!offset) {
        return std::nullopt;
    }
    return LimitBlock{*offset, fanIdentifier(fan)};
}

std::optional<size_t> thermalBlock(int32_t sensor) {
    switch (sensor) {
        case 1:
            return KBIO_BPR_THERMAL_PROCESSOR;
        case 0:
            return KBIO_BPR_THERMAL_BOARD;
        default:
            return std::nullopt;
    }
}

bool needsVoltageReference(int32_t selector) {
    return selector == 2 || selector == 8;
}

}  // namespace sentrim::snt
