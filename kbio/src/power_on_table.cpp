#include "power_on_table.h"

#include <algorithm>
#include <cstring>

#include "bcd.h"
#include "power_on_table_layout.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::kbio {

namespace {

using platform::loadLe16;
using platform::loadLe32;
using platform::storeLe16;

constexpr char kCorSignature[4] = {'*', 'C', 'O', 'R'};
constexpr size_t kDescriptorAddressOffset = 51;
constexpr size_t kEntryOffset = 4;
using sentrim::power_on_table::kChecksumOffset;
using sentrim::power_on_table::kEndMark;
using sentrim::power_on_table::kFirstItem;
using sentrim::power_on_table::kFormatOffset;
using sentrim::power_on_table::kItemSize;
using sentrim::power_on_table::kLengthOffset;
using sentrim::power_on_table::kSignature;
constexpr size_t kRequestTableSize = 32;

uint8_t twosComplementOfSum(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (const uint8_t byte : bytes) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    return static_cast<uint8_t>(0x100 - sum);
}

// Calls visit(offset of the item, identifier) for every item before the end mark; false when no
// end mark lies inside `table`.
template <typename Visit>
bool walkItems(std::span<const uint8_t> table, Visit&& visit) {
    for (size_t offset = kFirstItem; offset + kItemSize <= table.size(); offset += kItemSize) {
        const uint16_t id = loadLe16(table.data() + offset);
        if (id == kEndMark) {
            return true;
        }
        visit(offset, id);
    }
    return false;
}

}  // namespace

std::optional<uint32_t> findPowerOnEntry(std::span<const uint8_t> segment) {
    for (size_t record = 0; record + sizeof kCorSignature <= segment.size(); record += 16) {
        if (std::memcmp(segment.data() + record, kCorSignature, sizeof kCorSignature) != 0) {
            continue;
        }
        if (record + kDescriptorAddressOffset + 4 > segment.size()) {
            return std::nullopt;
        }
        const uint32_t descriptor = loadLe32(segment.data() + record + kDescriptorAddressOffset);
        // Unsigned: an address below the segment wraps to a large offset and is refused too.
        const uint32_t offset = descriptor - kFirmwareSegmentBase;
        if (offset >= segment.size() || segment.size() - offset < kEntryOffset + 4) {
            return std::nullopt;
        }
        return loadLe32(segment.data() + offset + kEntryOffset);
    }
    return std::nullopt;
}

void writeRequestTable(std::span<uint8_t> space) {
    uint8_t* table = space.data();
    std::fill_n(table, kRequestTableSize, uint8_t{0});
    std::memcpy(table, kSignature, sizeof kSignature);
    storeLe16(table + kFormatOffset, 1);
    storeLe16(table + kLengthOffset, kRequestTableSize);
    const uint16_t items[] = {kPowerOnMode, kPowerOnFirstTime, kPowerOnSecondTime};
    size_t offset = kFirstItem;
    for (const uint16_t id : items) {
        storeLe16(table + offset, id);
        offset += kItemSize;
    }
    storeLe16(table + offset, kEndMark);
    storeLe16(table + offset + 2, kEndMark);
    table[kChecksumOffset] = twosComplementOfSum(space.first(kRequestTableSize));
}

std::optional<PowerOnSetting> readPowerOnSetting(std::span<const uint8_t> table) {
    PowerOnSetting setting;
    const bool ended = walkItems(table, [&](size_t offset, uint16_t id) {
        const uint16_t value = loadLe16(table.data() + offset + 2);
        const auto timeField = static_cast<uint8_t>(value & 0xFF);
        if (id == kPowerOnMode) {
            setting.mode = value;
        } else if (id == kPowerOnFirstTime) {
            setting.firstTime = fromBcd(timeField);
        } else if (id == kPowerOnSecondTime) {
            setting.secondTime = fromBcd(timeField);
        }
    });
    if (!ended) {
        return std::nullopt;
    }
    return setting;
}

bool writePowerOnSetting(std::span<uint8_t> table, uint32_t mode, uint32_t firstTime,
                         uint32_t secondTime) {
    const bool ended = walkItems(table, [&](size_t offset, uint16_t id) {
        uint8_t* value = table.data() + offset + 2;
        if (id == kPowerOnMode) {
            storeLe16(value, static_cast<uint16_t>(mode));
        } else if (mode == kTimedPowerOnMode && id == kPowerOnFirstTime) {
            storeLe16(value, static_cast<uint16_t>(toBcd(firstTime)));
        } else if (mode == kTimedPowerOnMode && id == kPowerOnSecondTime) {
            storeLe16(value, static_cast<uint16_t>(toBcd(secondTime)));
        }
    });
    const size_t length = table.size() >= kFirstItem ? loadLe16(table.data() + kLengthOffset) : 0;
    // A length that leaves out the checksum byte names a sum that the byte cannot make 0.
    if (!ended || length <= kChecksumOffset || length > table.size()) {
        return false;
    }
    table[kChecksumOffset] = 0;
    table[kChecksumOffset] = twosComplementOfSum(table.first(length));
    return true;
}

}  // namespace sentrim::kbio
