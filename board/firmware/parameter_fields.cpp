/*
 * Maps field names to byte offsets and sizes in the parameter record, and reads or writes the
 * record through that map. The block offset functions turn a fan, voltage selector or thermal
 * sensor number into the start of its block, and the field list is built from them. A caller looks
 * a field up with parameterField() and hands the result to readParameterField() or
 * writeParameterField(). The list is built once and shared; the records belong to the callers.
 */
#include "parameter_fields.h"

#include <algorithm>

#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

namespace {

namespace off = parameter_offsets;
constexpr size_t kThresholdBlockSize = 16;

// The block's place follows the id's position in `order`, not its value: fan 4 is at index 3, so
// its block starts at 1544 + 16 * 3 = 1592, and selector 256 at index 6 gives 1636 + 16 * 6 =
// 1732.
template <size_t N>
std::optional<size_t> blockOffset(const std::array<uint32_t, N>& order, uint32_t id, size_t first) {
    const auto it = std::find(order.begin(), order.end(), id);
    if (it == order.end()) {
        return std::nullopt;
    }
    return first + kThresholdBlockSize * static_cast<size_t>(it - order.begin());
}

// The word at block + 4 gets no name, so it cannot be reached through the field list.
void addThresholdBlock(std::vector<ParameterField>& fields, const std::string& prefix,
                       size_t block) {
    fields.push_back({prefix + ".enable", block + off::kEnable});
    fields.push_back({prefix + ".second", block + off::kSecondLimit});
    fields.push_back({prefix + ".first", block + off::kFirstLimit});
}

std::vector<ParameterField> allFields() {
    std::vector<ParameterField> fields = {
        {"header1", 0},
        {"header2", 4},
        {"checksum", off::kChecksum},
        {"status1", off::kStatus1},
        {"status2", off::kStatus2},
        {"status3", off::kStatus3},
        {"year", off::kYear, 2},
        {"month", off::kMonth, 1},
        {"day", off::kDay, 1},
        {"version", off::kVersion},
        {"system1", off::kVersion + 4},
        {"parameter2", off::kBoardParameter2},
        {"parameter1", off::kBoardParameter1},
        {"watchdog-mode", off::kWatchdogMode},
        {"watchdog-time", off::kWatchdogTime},
        {"system2", 1816},
        {"system3", 1824},
        {"parameter4", off::kBoardParameter4},
    };
    // The numbers come from the same array that fanBlockOffset() searches, so the optional holds a
    // value and can be dereferenced unchecked. The selectors below rely on the same rule.
    for (const uint32_t fan : kThresholdFans) {
        addThresholdBlock(fields, "fan" + std::to_string(fan), *fanBlockOffset(fan));
    }
    for (const uint32_t sensor : {1u, 0u}) {
        const size_t block = *thermalBlockOffset(sensor);
        const std::string prefix = "thermal" + std::to_string(sensor);
        fields.push_back({prefix + ".enable", block + off::kEnable});
        fields.push_back({prefix + ".limit", block + off::kThermalLimit});
    }
    for (const uint32_t selector : kThresholdSelectors) {
        addThresholdBlock(fields, "volt" + std::to_string(selector), *voltageBlockOffset(selector));
    }
    // The entries above are grouped by kind, not by place, so the offset order promised to callers
    // comes from this sort. No two fields share an offset, so the result is unambiguous.
    std::sort(fields.begin(), fields.end(),
              [](const ParameterField& a, const ParameterField& b) { return a.offset < b.offset; });
    return fields;
}

}  // namespace

std::optional<size_t> fanBlockOffset(uint32_t fan) {
    return blockOffset(kThresholdFans, fan, off::kFanBlocks);
}

std::optional<size_t> voltageBlockOffset(uint32_t selector) {
    return blockOffset(kThresholdSelectors, selector, off::kVoltageBlocks);
}

// The two thermal blocks are only 12 bytes apart (1608 and 1620), so the 16-byte stride of
// blockOffset() does not fit them, and sensor 1 comes before sensor 0.
std::optional<size_t> thermalBlockOffset(uint32_t sensor) {
    if (sensor > 1) {
        return std::nullopt;
    }
    return sensor == 1 ? off::kProcessorThermal : off::kBoardThermal;
}

// Works on its own copy, so the caller's record stays as it was.
ParameterRecord withEveryCheckOff(ParameterRecord record) {
    const auto checkOff = [&](size_t block) {
        sentrim::platform::storeLe32(record.data() + block + off::kEnable, 0);
    };
    for (const uint32_t fan : kThresholdFans) {
        checkOff(*fanBlockOffset(fan));
    }
    for (const uint32_t selector : kThresholdSelectors) {
        checkOff(*voltageBlockOffset(selector));
    }
    for (const uint32_t sensor : {0u, 1u}) {
        checkOff(*thermalBlockOffset(sensor));
    }
    // The enable words lie in the range the checksum covers, so it is computed after the last of
    // them is cleared.
    sentrim::platform::storeLe32(record.data() + off::kChecksum, parameterChecksum(record));
    return record;
}

// The list is built on the first call and lives until the program ends, so the reference stays
// valid.
const std::vector<ParameterField>& parameterFields() {
    static const std::vector<ParameterField> fields = allFields();
    return fields;
}

std::optional<ParameterField> parameterField(std::string_view name) {
    for (const ParameterField& field : parameterFields()) {
        if (field.name == name) {
            return field;
        }
    }
    return std::nullopt;
}

// The offset is not checked against the record, so `field` should come from the list. Date fields
// come back as stored: a year of 2026 in BCD reads as 0x2026, not as the number 2026.
uint32_t readParameterField(const ParameterRecord& record, const ParameterField& field) {
    const uint8_t* at = record.data() + field.offset;
    switch (field.size) {
        case 1:
            return *at;
        case 2:
            return sentrim::platform::loadLe16(at);
        default:
            return sentrim::platform::loadLe32(at);
    }
}

// Leaves the checksum word alone. After changing a field at offset 24 or later, the caller has to
// store parameterChecksum() again for parameterChecksumValid() to hold.
void writeParameterField(ParameterRecord& record, const ParameterField& field, uint32_t value) {
    uint8_t* at = record.data() + field.offset;
    switch (field.size) {
        case 1:
            *at = static_cast<uint8_t>(value);
            break;
        case 2:
            sentrim::platform::storeLe16(at, static_cast<uint16_t>(value));
            break;
        default:
            sentrim::platform::storeLe32(at, value);
            break;
    }
}

}  // namespace sentrim::board
