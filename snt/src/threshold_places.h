// Where each threshold lives in the firmware's parameter record, and the conversion identifier of
// its raw limits. Only the places the monitoring API accepts are known here; any other selector,
// fan or sensor has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sentrim::snt {

// A ThresholdBlock of a voltage rail or a fan.
struct LimitBlock {
    size_t offset;        // the block's byte offset in the record
    uint32_t identifier;  // the conversion identifier of its limits
};

// The conversion identifier of a voltage selector or a fan number, known or not.
uint32_t voltageIdentifier(int32_t selector);
uint32_t fanIdentifier(int32_t fan);

std::optional<LimitBlock> voltageBlock(int32_t selector);
std::optional<LimitBlock> fanBlock(int32_t fan);

// The byte offset of a ThermalThresholdBlock: sensor 1 (the processor) or 0 (the main board).
std::optional<size_t> thermalBlock(int32_t sensor);

// Voltage selectors whose conversion depends on the reference reading (the negative rails).
bool needsVoltageReference(int32_t selector);

}  // namespace sentrim::snt
