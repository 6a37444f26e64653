/*
 * Builds the API's system information from the firmware's parameter record by byte offsets.
 * `fillSystemInfo` copies the board data as one block, converts the BCD date, renders the version
 * word as text and moves the remaining words through a table of offset pairs. Multi-byte values go
 * through little-endian loads and stores, so the result does not depend on the host's byte order.
 */
#include "system_info_record.h"

#include <array>
#include <cstring>
#include <utility>

#include "sentrim/platform/byte_order.h"

namespace sentrim::snt {

namespace {

using platform::loadLe16;
using platform::loadLe32;
using platform::storeLe16;
using platform::storeLe32;

// The words copied from the record as they are: (record offset, SystemInfoRecord offset).
constexpr std::array<std::pair<size_t, size_t>, 8> kCopiedWords = {{
    {KBIO_BPR_SYSTEM_WORD_1540, SNT_SIR_SYSTEM_WORD_1},
    {KBIO_BPR_BOARD_PARAMETER_2, SNT_SIR_BOARD_PARAMETER_2},
    {KBIO_BPR_BOARD_PARAMETER_1, SNT_SIR_BOARD_PARAMETER_1},
    {KBIO_BPR_WATCHDOG_MODE, SNT_SIR_WATCHDOG_MODE},
    {KBIO_BPR_WATCHDOG_TIME, SNT_SIR_WATCHDOG_TIME},
    {KBIO_BPR_SYSTEM_WORD_1816, SNT_SIR_SYSTEM_WORD_2},
    {KBIO_BPR_SYSTEM_WORD_1824, SNT_SIR_SYSTEM_WORD_3},
    {KBIO_BPR_BOARD_PARAMETER_4, SNT_SIR_BOARD_PARAMETER_4},
}};

// The copy in `fillSystemInfo` takes its length from the destination, so a larger destination size
// would read past the source block.
static_assert(SNT_SIR_BOARD_DATA_SIZE == KBIO_BPR_SYSTEM_INFO_SIZE,
              "the board data is the record's system information block");

// Digits are found lowest first and put in front: 0x1f gives "f", then "1f". The body runs once
// before the test, so 0 gives "0" and not an empty text.
std::string lowerHex(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

}  // namespace

// 0x2024 with 4 digits adds 4, 20, 0 and 2000. `digits` must not exceed 8, or the shift would
// reach the width of the word.
uint32_t bcdValue(uint32_t bcd, int digits) {
    uint32_t value = 0;
    uint32_t weight = 1;
    for (int n = 0; n < digits; ++n) {
        value += ((bcd >> (4 * n)) & 0xF) * weight;
        weight *= 10;
    }
    return value;
}

// The revision is the lowest byte, then minor, then major; the top byte is ignored. 0x0001050A
// gives "1.05A" and 0x00011203 gives "1.12".
std::string firmwareVersionText(uint32_t versionWord) {
    const uint32_t revision = versionWord & 0xFF;
    const uint32_t minor = (versionWord >> 8) & 0xFF;
    const uint32_t major = (versionWord >> 16) & 0xFF;
    std::string text = lowerHex(major) + ".";
    if (minor < 0x10) {
        text += '0';
    }
    text += lowerHex(minor);
    if (revision >= 0x0A && revision <= 0x0F) {
        text += static_cast<char>('A' + (revision - 0x0A));
    }
    return text;
}

void fillSystemInfo(const BiosParameterRecord& record, SystemInfoRecord& info) {
    const uint8_t* from = record.bytes;
    uint8_t* to = info.bytes;
    std::memcpy(to + SNT_SIR_BOARD_DATA, from + KBIO_BPR_SYSTEM_INFO, SNT_SIR_BOARD_DATA_SIZE);
    // The narrowing casts lose nothing even with nibbles of 15: four digits reach at most 16665,
    // two at most 165.
    storeLe16(to + SNT_SIR_YEAR,
              static_cast<uint16_t>(bcdValue(loadLe16(from + KBIO_BPR_YEAR), 4)));
    to[SNT_SIR_MONTH] = static_cast<uint8_t>(bcdValue(from[KBIO_BPR_MONTH], 2));
    to[SNT_SIR_DAY] = static_cast<uint8_t>(bcdValue(from[KBIO_BPR_DAY], 2));
    // At most "ff.ffF": it always fits with its terminating zero.
    const std::string version = firmwareVersionText(loadLe32(from + KBIO_BPR_FIRMWARE_VERSION));
    static_assert(SNT_SIR_VERSION_TEXT_SIZE >= sizeof "ff.ffF");
    // Clearing the whole field first supplies the terminating zero and removes whatever the
    // caller's record held after a shorter text.
    std::memset(to + SNT_SIR_VERSION_TEXT, 0, SNT_SIR_VERSION_TEXT_SIZE);
    std::memcpy(to + SNT_SIR_VERSION_TEXT, version.data(), version.size());
    for (const auto& [recordOffset, infoOffset] : kCopiedWords) {
        storeLe32(to + infoOffset, loadLe32(from + recordOffset));
    }
}

}  // namespace sentrim::snt
