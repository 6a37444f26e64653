/*
 * Computes the parameter record's checksum and builds the default record. defaultParameterRecord()
 * starts from zeros, fills in texts, date, limits and settings, and stores the checksum last
 * because it depends on nearly all the rest. Limits given in rpm and millivolts pass through
 * rawLimit() to become raw 8-bit values; the two temperature limits are stored as plain numbers.
 */
#include "parameter_record.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "sensor_conversion.h"
#include "sensor_raw_values.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

namespace {

namespace off = parameter_offsets;
using sentrim::platform::loadLe32;
using sentrim::platform::storeLe16;
using sentrim::platform::storeLe32;

constexpr uint32_t kFanIdentifier = sentrim::kbio::kFanIdentifierBase;
constexpr uint32_t kVoltageIdentifier = sentrim::kbio::kVoltageIdentifierBase;

struct Rail {
    uint32_t selector;
    int32_t nominalMillivolts;
};
// In the record's block order, with the nominal values of the board's rails (sensors.h).
constexpr Rail kRails[] = {{1, 12000}, {2, -12000}, {4, 5000},   {8, -5000}, {16, 3300},
                           {32, -5},   {256, 3300}, {128, 3000}, {64, 1500}, {512, 2500}};
// The position here picks the block and the value picks the sensor identifier, so the order must
// match kThresholdFans.
constexpr uint32_t kFans[] = {0, 1, 2, 4};

// The raw limit the firmware keeps for a physical value: the conversion to raw, the encoding in
// which the library stores limits (the negative rails' conversion takes the 3.3 V rail's reading,
// the steady board's here). nullopt when it does not fit the limit's 8 bits (1 to 255).
std::optional<uint32_t> rawLimit(uint32_t identifier, int32_t physical) {
    // Computed on the first call and kept for later ones.
    static const uint32_t reference = railRaw(kReferenceSelector, kReferenceMillivolts, 0);
    int32_t raw = 0;
    // `raw` is looked at only when the conversion succeeds. A raw value of 0 is refused like one
    // above 255.
    if (!sentrim::kbio::convertSensorValue(identifier, physical, raw, sentrim::kbio::kPhysicalToRaw,
                                           reference) ||
        raw < 1 || raw > 255) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(raw);
}

// Writes no terminating NUL and checks no field width: the padding comes from the record being
// zeroed beforehand, and the text must be shorter than its field.
void putText(ParameterRecord& record, size_t offset, std::string_view text) {
    std::memcpy(record.data() + offset, text.data(), text.size());
}

// The word at block + 4 is left as it was, which is 0 in a fresh record.
void putThreshold(ParameterRecord& record, size_t block, uint32_t first, uint32_t second) {
    storeLe32(record.data() + block + off::kEnable, 1);
    storeLe32(record.data() + block + off::kSecondLimit, second);
    storeLe32(record.data() + block + off::kFirstLimit, first);
}

}  // namespace

// Covers 488 words, (1976 - 24) / 4. The header, the checksum itself and the status words lie
// before offset 24, so a status word can change without a new checksum. Because of the added 1, a
// record of all zeros does not pass: its sum is 1 while its stored word is 0.
uint32_t parameterChecksum(std::span<const uint8_t, kParameterRecordSize> record) {
    uint32_t sum = 0;
    for (size_t at = off::kSystemInfo; at < kParameterRecordSize; at += 4) {
        sum ^= loadLe32(record.data() + at);
    }
    return sum + 1;
}

bool parameterChecksumValid(std::span<const uint8_t, kParameterRecordSize> record) {
    return loadLe32(record.data() + off::kChecksum) == parameterChecksum(record);
}

ParameterRecord defaultParameterRecord() {
    ParameterRecord record{};
    putText(record, 0, "SPRM");
    storeLe32(record.data() + 4, kParameterRecordSize);

    putText(record, off::kSystemInfo + 0, "KESTREL BOARDWORKS");
    putText(record, off::kSystemInfo + 32, "SBX-4410");
    putText(record, off::kSystemInfo + 64, "B2");
    putText(record, off::kSystemInfo + 80, "SBX4410-26-003187");
    putText(record, off::kSystemInfo + 112, "SAR 1.5.10");
    storeLe16(record.data() + off::kYear, 0x2026);
    record[off::kMonth] = 0x06;
    record[off::kDay] = 0x15;
    storeLe32(record.data() + off::kVersion, 0x0001050A);

    for (size_t i = 0; i < std::size(kFans); ++i) {
        const uint32_t id = kFanIdentifier + kFans[i];
        // Both results are dereferenced unchecked, so any new default speed must convert to a raw
        // value from 1 to 255.
        putThreshold(record, off::kFanBlocks + 16 * i, *rawLimit(id, 8000), *rawLimit(id, 1200));
    }
    storeLe32(record.data() + off::kProcessorThermal + off::kEnable, 1);
    storeLe32(record.data() + off::kProcessorThermal + off::kThermalLimit, 85);
    storeLe32(record.data() + off::kBoardThermal + off::kEnable, 1);
    storeLe32(record.data() + off::kBoardThermal + off::kThermalLimit, 60);
    for (size_t i = 0; i < std::size(kRails); ++i) {
        const uint32_t id = kVoltageIdentifier + kRails[i].selector;
        const int32_t nominal = kRails[i].nominalMillivolts;
        // For a negative rail the 110 % value is the smaller one, so max and min sort the pair:
        // -12000 gives -13200 and -10800, with -10800 as the upper limit. For 5000 the limits are
        // 5500 and 4500.
        const int32_t upper = std::max(nominal * 11 / 10, nominal * 9 / 10);
        const int32_t lower = std::min(nominal * 11 / 10, nominal * 9 / 10);
        const std::optional<uint32_t> first = rawLimit(id, upper);
        const std::optional<uint32_t> second = rawLimit(id, lower);
        // Both limits must fit; one alone would leave a block switched on with a limit of 0.
        if (first && second) {  // else the rail's block stays off (all zero)
            putThreshold(record, off::kVoltageBlocks + 16 * i, *first, *second);
        }
    }
    storeLe32(record.data() + off::kWatchdogTime, 60);
    // Has to stay the last store, since a later change from offset 24 on would make the checksum
    // wrong.
    storeLe32(record.data() + off::kChecksum, parameterChecksum(record));
    return record;
}

}  // namespace sentrim::board
