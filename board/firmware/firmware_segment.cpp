/*
 * Builds a 64 KiB memory image in the constructor and then answers lookups without changing it.
 * The constructor lays the records over a background of 0xFF, placing each by its physical
 * address. findDirectory() scans those bytes for the directory header and yields the entry point
 * stored in it. callDirectory() takes that address with a service name and replies from constants,
 * not from the image.
 */
#include "firmware_segment.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

namespace {

constexpr std::string_view kDirectorySignature = "_32_";
constexpr size_t kHeaderSize = 16;

}  // namespace

FirmwareSegment::FirmwareSegment() {
    using sentrim::platform::storeLe32;
    bytes_.fill(0xFF);
    const auto at = [this](uint32_t address) { return bytes_.data() + (address - kBase); };

    std::memcpy(at(kCorRecord), "*COR", 4);
    std::fill_n(at(kCorRecord) + 4, 64 - 4, uint8_t{0});
    // Offsets 51 to 54 lie inside the bytes just zeroed, so the pointer must be stored after the
    // fill.
    storeLe32(at(kCorRecord) + 51, kDescriptor);
    std::memcpy(at(kDescriptor), "$FWD", 4);
    storeLe32(at(kDescriptor) + 4, kPowerOnEntry);

    uint8_t* header = at(kDirectoryHeader);
    std::fill_n(header, kHeaderSize, uint8_t{0});
    std::memcpy(header, kDirectorySignature.data(), 4);
    storeLe32(header + 4, kDirectoryEntry);
    header[8] = 0;  // revision
    header[9] = 1;  // length in paragraphs
    uint8_t sum = 0;
    // header[10] is still 0 here, so the sum covers the rest: 0x23 from the signature, 0xEF from
    // the entry address and 1 from the length leave 0x13 in 8 bits, and the checksum becomes 0xED.
    for (size_t i = 0; i < kHeaderSize; ++i) {
        sum = static_cast<uint8_t>(sum + header[i]);
    }
    header[10] = static_cast<uint8_t>(0x100 - sum);

    const uint8_t resetVector[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    std::copy(std::begin(resetVector), std::end(resetVector), at(0xFFFF0));
    std::memcpy(at(0xFFFF5), "06/15/26", 8);
    *at(0xFFFFE) = 0xFC;
}

std::optional<uint32_t> FirmwareSegment::findDirectory() const {
    // Headers start on 16-byte boundaries; the one built above is met at offset 0xD000 and yields
    // 0xFD010.
    for (uint32_t offset = 0; offset + kHeaderSize <= kSize; offset += 16) {
        const uint8_t* header = bytes_.data() + offset;
        if (std::memcmp(header, kDirectorySignature.data(), 4) != 0 || header[8] != 0 ||
            header[9] != 1) {
            continue;
        }
        uint8_t sum = 0;
        for (size_t i = 0; i < kHeaderSize; ++i) {
            sum = static_cast<uint8_t>(sum + header[i]);
        }
        if (sum == 0) {
            return sentrim::platform::loadLe32(header + 4);
        }
    }
    return std::nullopt;
}

std::optional<FirmwareSegment::Service> FirmwareSegment::callDirectory(uint32_t entry,
                                                                       uint32_t name,
                                                                       uint32_t function) {
    if (entry != kDirectoryEntry || function != 0 || name != kServiceName) {
        return std::nullopt;
    }
    // The entry is relative to the base: 0xFE000 - 0xF0000 = 0xE000.
    return Service{kBase, kSize, kServiceEntry - kBase};
}

}  // namespace sentrim::board
