/*
 * Lists the disks the hardware access library finds, with their model names, and adds temperatures
 * in a separate step. A disk's position in the vector is its drive number in the SMART request, so
 * the list must not be reordered or filtered in between.
 */
#include "disk_readings.h"

#include <array>

#include "kbio_api.h"

namespace sentrim::tools {

namespace {

constexpr size_t kModelOffset = 54;  // word 27
constexpr size_t kModelBytes = 40;   // words 27 to 46
constexpr int32_t kTemperatureAttribute = 194;
constexpr size_t kFirstRawByte = 5;

}  // namespace

std::string diskModelText(std::span<const uint8_t> identify) {
    if (identify.size() < kModelOffset + kModelBytes) {
        return {};
    }
    std::string text;
    // Each 16-bit word holds its first character in the high byte, which comes second in memory:
    // the bytes "BADC" read as "ABCD".
    for (size_t i = 0; i < kModelBytes; i += 2) {
        text += static_cast<char>(identify[kModelOffset + i + 1]);
        text += static_cast<char>(identify[kModelOffset + i]);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    for (char& c : text) {
        // Where char is signed, bytes from 0x80 up are negative and fall under the first test;
        // otherwise the second one catches them.
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    return text;
}

std::vector<DiskReading> enumerateDisks() {
    int32_t count = 0;
    std::array<uint8_t, KBIO_MAX_DRIVES * KBIO_IDENTIFY_BYTES> identify{};
    // A refused version request still leaves the disks found before it in the count.
    KBIO_EnumHdd(&count, identify.data());
    std::vector<DiskReading> disks;
    // The second bound keeps the subspan inside the buffer whatever count comes back.
    for (int32_t i = 0; i < count && i < KBIO_MAX_DRIVES; ++i) {
        disks.push_back(
            DiskReading{diskModelText(std::span(identify).subspan(
                            static_cast<size_t>(i) * KBIO_IDENTIFY_BYTES, KBIO_IDENTIFY_BYTES)),
                        std::nullopt});
    }
    return disks;
}

void readDiskTemperatures(std::vector<DiskReading>& disks) {
    for (size_t i = 0; i < disks.size(); ++i) {
        SmartAttributeEntry entry{};
        if (KBIO_GetSmartAttribute(static_cast<int32_t>(i), kTemperatureAttribute, &entry) == 1) {
            disks[i].celsius = entry.bytes[kFirstRawByte];
        } else {
            // Drops a temperature left from an earlier call, so that an old value does not pass
            // for a current one.
            disks[i].celsius.reset();
        }
    }
}

}  // namespace sentrim::tools
