// The two data sectors an ATA disk hands out: its IDENTIFY DEVICE data and its SMART
// attribute data. Both are built from decoded values and carry their integrity byte, so that the
// 512 bytes of either sector sum to 0 modulo 256.
//
// IDENTIFY DEVICE: 256 little-endian words. The strings (serial number words 10-19, firmware
// revision 23-26, model number 27-46) hold two characters per word, the first in the high byte,
// padded with spaces. Word 82 bit 0 (SMART supported) and word 85 bit 0 (SMART enabled) are set;
// word 255 holds 0xA5 in its low byte and the checksum in its high byte.
//
// SMART data: bytes 0-1 the data structure revision (LE16); from byte 2, 30 attribute entries of
// 12 bytes (number, flags LE16, current value, worst value, 6 raw bytes LE, 1 reserved byte; an
// entry with number 0 is empty); bytes 362-374 the off-line collection and self-test capability
// fields; byte 511 the checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sentrim::board {

inline constexpr size_t kAtaSectorSize = 512;
using AtaSector = std::array<uint8_t, kAtaSectorSize>;

// --- IDENTIFY DEVICE ------------------------------------------------------------------------

inline constexpr size_t kIdentifyWordCount = 256;
using IdentifyWords = std::array<uint16_t, kIdentifyWordCount>;

// Where the strings sit in the identify words, and how many characters each holds.
inline constexpr size_t kSerialFirstWord = 10;
inline constexpr size_t kSerialLength = 20;
inline constexpr size_t kFirmwareFirstWord = 23;
inline constexpr size_t kFirmwareLength = 8;
inline constexpr size_t kModelFirstWord = 27;
inline constexpr size_t kModelLength = 40;

inline constexpr size_t kCommandSetsSupportedWord = 82;
inline constexpr size_t kCommandSetsEnabledWord = 85;
inline constexpr uint16_t kSmartFeatureBit = 0x0001;
inline constexpr size_t kIntegrityWord = 255;
inline constexpr uint8_t kIntegritySignature = 0xA5;

// What the identify data says about one disk. Strings longer than their field are cut.
struct DiskIdentity {
    std::string model;
    std::string serial;
    std::string firmware;
    uint64_t sectors = 0;       // user-addressable 512-byte sectors
    uint16_t rotationRate = 0;  // rpm; 1 for a solid-state disk

    friend bool operator==(const DiskIdentity&, const DiskIdentity&) = default;
};

// The 256 identify words, word 255 included.
IdentifyWords identifyWords(const DiskIdentity& identity);
// The identify words as the disk transfers them: each word little-endian.
AtaSector identifySector(const DiskIdentity& identity);

// An ATA string field read back from identify words: `length` characters from `firstWord`,
// trailing spaces removed.
std::string identifyString(const IdentifyWords& words, size_t firstWord, size_t length);

// --- SMART data -----------------------------------------------------------------------------

inline constexpr size_t kSmartAttributeSlots = 30;
inline constexpr size_t kSmartFirstEntry = 2;
inline constexpr size_t kSmartEntrySize = 12;
inline constexpr uint16_t kSmartDataRevision = 0x0010;
inline constexpr uint64_t kSmartRawLimit = uint64_t{1} << 48;  // raw values have six bytes
// The attribute that carries a disk's temperature in degrees C.
inline constexpr uint8_t kTemperatureAttribute = 194;

struct SmartAttribute {
    uint8_t id = 0;  // 0: an empty entry
    uint16_t flags = 0;
    uint8_t current = 0;
    uint8_t worst = 0;
    uint64_t raw = 0;  // the low 48 bits are stored

    friend bool operator==(const SmartAttribute&, const SmartAttribute&) = default;
};

using SmartTable = std::array<SmartAttribute, kSmartAttributeSlots>;

AtaSector smartDataSector(const SmartTable& table);

// --- Both -----------------------------------------------------------------------------------

// True when the bytes of the sector sum to 0 modulo 256.
bool sectorChecksumHolds(const AtaSector& sector);

}  // namespace sentrim::board
