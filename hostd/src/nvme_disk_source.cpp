/*
 * Answers ATA-style disk requests from an NVMe disk. Each request sends one admin command through
 * the transport into a zeroed local page, picks fields out at fixed byte offsets and hands them to
 * the library's sector builders. No reply is kept between calls, and a command that does not
 * succeed yields nullopt, so a half-filled page is never turned into a sector.
 */
#include "nvme_disk_source.h"

#include <algorithm>
#include <array>
#include <string>

#include "ata_sectors.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::hostd {

namespace {

constexpr size_t kSerialOffset = 4;
constexpr size_t kSerialSize = 20;
constexpr size_t kModelOffset = 24;
constexpr size_t kModelSize = 40;
constexpr size_t kFirmwareOffset = 64;
constexpr size_t kFirmwareSize = 8;

constexpr size_t kCompositeTemperatureOffset = 1;  // LE16, kelvin
constexpr int kZeroCelsiusKelvin = 273;

constexpr uint16_t kSolidState = 1;
constexpr uint16_t kTemperatureFlags = 0x0022;  // advisory, updated on-line
constexpr int kLowestValue = 1;
constexpr int kHighestValue = 253;

// An ASCII field of the identify page: what is not printable reads as a space; trailing spaces
// and NULs go.
std::string asciiField(std::span<const uint8_t> page, size_t offset, size_t size) {
    std::string text;
    for (const uint8_t byte : page.subspan(offset, size)) {
        text += byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : ' ';
    }
    // For a field of spaces only, find_last_not_of() gives npos; adding one wraps to 0 and the
    // whole text is erased, leaving an empty string.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

std::optional<sentrim::board::AtaSector> NvmeDiskSource::identifySector() {
    std::array<uint8_t, kIdentifyControllerSize> page{};
    if (!transport_->run(NvmeAdminCommand::identifyController(), page).succeeded()) {
        return std::nullopt;
    }
    sentrim::board::DiskIdentity identity;
    identity.model = asciiField(page, kModelOffset, kModelSize);
    identity.serial = asciiField(page, kSerialOffset, kSerialSize);
    identity.firmware = asciiField(page, kFirmwareOffset, kFirmwareSize);
    identity.sectors = sectors_;
    identity.rotationRate = kSolidState;
    return sentrim::board::identifySector(identity);
}

std::optional<sentrim::board::AtaSector> NvmeDiskSource::smartSector() {
    std::array<uint8_t, kHealthLogSize> log{};
    if (!transport_->run(NvmeAdminCommand::healthLog(), log).succeeded()) {
        return std::nullopt;
    }
    const int kelvin = platform::loadLe16(log.data() + kCompositeTemperatureOffset);
    // A log reading of 310 gives 37 degrees; a zero reading gives -273, which becomes 0 here and 1
    // in the value below. At the top, 600 kelvin gives 327, cut to 255 raw and 253 as the value.
    const int celsius = std::clamp(kelvin - kZeroCelsiusKelvin, 0, 255);
    const auto value = static_cast<uint8_t>(std::clamp(celsius, kLowestValue, kHighestValue));
    sentrim::board::SmartTable table{};
    table[0] = {sentrim::board::kTemperatureAttribute, kTemperatureFlags, value, value,
                static_cast<uint64_t>(celsius)};
    return sentrim::board::smartDataSector(table);
}

}  // namespace sentrim::hostd
