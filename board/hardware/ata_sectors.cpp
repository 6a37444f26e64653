#include "ata_sectors.h"

#include <algorithm>
#include <numeric>

#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

namespace {

using sentrim::platform::storeLe16;

// Conventional translation geometry of a large disk: 16 heads, 63 sectors per track, at most
// 16383 cylinders.
constexpr uint16_t kHeads = 16;
constexpr uint16_t kSectorsPerTrack = 63;
constexpr uint64_t kMaxCylinders = 16383;
constexpr uint64_t kMaxLba28Sectors = 0x0FFFFFFF;

// Feature words: SMART, power management, write cache, look-ahead, WRITE/READ BUFFER and NOP
// (word 82); 48-bit addressing, FLUSH CACHE and FLUSH CACHE EXT (word 83); SMART error logging
// and self-test (word 84). Words 85-87 report the same features enabled.
constexpr uint16_t kFeatures82 =
    kSmartFeatureBit | 0x0008 | 0x0020 | 0x0040 | 0x1000 | 0x2000 | 0x4000;
constexpr uint16_t kFeatures83 = 0x4000 | 0x0400 | 0x1000 | 0x2000;
constexpr uint16_t kFeatures84 = 0x4000 | 0x0001 | 0x0002;
constexpr uint16_t kFeatures86 = kFeatures83 & ~0x4000;

// Off-line collection and self-test fields of the SMART data sector.
constexpr size_t kOfflineStatusByte = 362;
constexpr size_t kSelfTestStatusByte = 363;
constexpr size_t kOfflineTimeWord = 364;  // seconds, LE16
constexpr size_t kOfflineCapabilityByte = 367;
constexpr size_t kSmartCapabilityWord = 368;  // LE16
constexpr size_t kErrorLoggingByte = 370;
constexpr size_t kShortTestMinutesByte = 372;
constexpr size_t kExtendedTestMinutesByte = 373;
constexpr size_t kConveyanceTestMinutesByte = 374;
constexpr size_t kChecksumByte = 511;

// Two characters per word, the first in the high byte; spaces past the end of the text.
void putString(IdentifyWords& words, size_t firstWord, size_t length, const std::string& text) {
    for (size_t i = 0; i < length; i += 2) {
        const auto at = [&](size_t index) -> uint8_t {
            return index < text.size() ? static_cast<uint8_t>(text[index]) : ' ';
        };
        words[firstWord + i / 2] = static_cast<uint16_t>(at(i) << 8 | at(i + 1));
    }
}

void putLong(IdentifyWords& words, size_t firstWord, uint32_t value) {
    words[firstWord] = static_cast<uint16_t>(value);
    words[firstWord + 1] = static_cast<uint16_t>(value >> 16);
}

// The byte that makes the sector's bytes before it, with it, sum to 0 modulo 256.
uint8_t checksumFor(const AtaSector& sector) {
    const unsigned sum = std::accumulate(sector.begin(), sector.begin() + kChecksumByte, 0u);
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

}  // namespace

IdentifyWords identifyWords(const DiskIdentity& identity) {
    IdentifyWords words{};
    const uint64_t cylinders =
        std::min<uint64_t>(identity.sectors / (kHeads * kSectorsPerTrack), kMaxCylinders);
    const auto chsSectors = static_cast<uint32_t>(cylinders * kHeads * kSectorsPerTrack);

    words[0] = 0x0040;  // ATA device, not removable
    words[1] = static_cast<uint16_t>(cylinders);
    words[3] = kHeads;
    words[6] = kSectorsPerTrack;
    putString(words, kSerialFirstWord, kSerialLength, identity.serial);
    putString(words, kFirmwareFirstWord, kFirmwareLength, identity.firmware);
    putString(words, kModelFirstWord, kModelLength, identity.model);
    words[47] = 0x8010;  // READ/WRITE MULTIPLE: up to 16 sectors per block
    words[49] = 0x0F00;  // IORDY, LBA and DMA supported
    words[50] = 0x4000;
    words[53] = 0x0007;  // words 54-58, 64-70 and 88 are valid
    words[54] = words[1];
    words[55] = words[3];
    words[56] = words[6];
    putLong(words, 57, chsSectors);
    words[59] = 0x0110;  // multiple setting valid: 16 sectors
    putLong(words, 60, static_cast<uint32_t>(std::min(identity.sectors, kMaxLba28Sectors)));
    words[63] = 0x0007;                                   // multiword DMA modes 0-2
    words[64] = 0x0003;                                   // PIO modes 3 and 4
    words[65] = words[66] = words[67] = words[68] = 120;  // cycle times, ns
    words[80] = 0x01F0;                                   // major versions 4 to 8
    words[kCommandSetsSupportedWord] = kFeatures82;
    words[83] = kFeatures83;
    words[84] = kFeatures84;
    words[kCommandSetsEnabledWord] = kFeatures82;
    words[86] = kFeatures86;
    words[87] = kFeatures84;
    words[88] = 0x407F;  // Ultra DMA modes 0-6, mode 6 selected
    for (size_t i = 0; i < 4; ++i) {
        words[100 + i] = static_cast<uint16_t>(identity.sectors >> (16 * i));
    }
    words[106] = 0x4000;  // one logical sector per physical sector
    words[217] = identity.rotationRate;

    // The integrity word: the checksum is worked out over the sector as transferred.
    words[kIntegrityWord] = kIntegritySignature;
    AtaSector sector{};
    for (size_t i = 0; i < kIdentifyWordCount; ++i) {
        storeLe16(sector.data() + 2 * i, words[i]);
    }
    words[kIntegrityWord] = static_cast<uint16_t>(checksumFor(sector) << 8 | kIntegritySignature);
    return words;
}

AtaSector identifySector(const DiskIdentity& identity) {
    const IdentifyWords words = identifyWords(identity);
    AtaSector sector{};
    for (size_t i = 0; i < kIdentifyWordCount; ++i) {
        storeLe16(sector.data() + 2 * i, words[i]);
    }
    return sector;
}

std::string identifyString(const IdentifyWords& words, size_t firstWord, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        const uint16_t word = words[firstWord + i / 2];
        text += static_cast<char>(i % 2 == 0 ? word >> 8 : word & 0xFF);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

AtaSector smartDataSector(const SmartTable& table) {
    AtaSector sector{};
    storeLe16(sector.data(), kSmartDataRevision);
    for (size_t slot = 0; slot < kSmartAttributeSlots; ++slot) {
        const SmartAttribute& attribute = table[slot];
        uint8_t* entry = sector.data() + kSmartFirstEntry + slot * kSmartEntrySize;
        entry[0] = attribute.id;
        storeLe16(entry + 1, attribute.flags);
        entry[3] = attribute.current;
        entry[4] = attribute.worst;
        for (size_t i = 0; i < 6; ++i) {
            entry[5 + i] = static_cast<uint8_t>(attribute.raw >> (8 * i));
        }
    }
    sector[kOfflineStatusByte] = 0x00;   // off-line collection never started
    sector[kSelfTestStatusByte] = 0x00;  // last self-test completed without error
    storeLe16(sector.data() + kOfflineTimeWord, 600);
    sector[kOfflineCapabilityByte] = 0x7B;
    storeLe16(sector.data() + kSmartCapabilityWord, 0x0003);
    sector[kErrorLoggingByte] = 0x01;
    sector[kShortTestMinutesByte] = 2;
    sector[kExtendedTestMinutesByte] = 90;
    sector[kConveyanceTestMinutesByte] = 5;
    sector[kChecksumByte] = checksumFor(sector);
    return sector;
}

bool sectorChecksumHolds(const AtaSector& sector) {
    return (std::accumulate(sector.begin(), sector.end(), 0u) & 0xFF) == 0;
}

}  // namespace sentrim::board
