/*
 * Serves a physical read or write by walking the range in runs: each pass finds what is mapped at
 * the current address, handles the bytes up to the end of that mapping or gap, and moves on. One
 * call may therefore cross several areas and gaps. Both entry points decide on refusal before they
 * touch a byte, so a walk that has begun runs to its end.
 */
#include "physical_memory.h"

#include <algorithm>

namespace sentrim::board {

namespace {

// The sum needs 64 bits because it would wrap in 32. A range may end exactly at 4 GiB: address
// 0xFFFFFFFF is accepted with size 1 and refused with size 2.
bool passesEnd(uint32_t address, size_t size) {
    return uint64_t{address} + size > (uint64_t{1} << 32);
}

// How many bytes from `at` on (at most `left`) are unmapped.
size_t unmappedRun(const DriverAreas& areas, uint32_t at, size_t left) {
    // The address must lie outside the segment and every area, since the callers' loops need a
    // result above zero to advance.
    uint64_t next = uint64_t{at} + left;
    if (at < FirmwareSegment::kBase) {
        next = std::min<uint64_t>(next, FirmwareSegment::kBase);
    }
    if (const auto area = areas.nextAreaFrom(at)) {
        next = std::min<uint64_t>(next, *area);
    }
    return static_cast<size_t>(next - at);
}

// Half-open overlap test: a range ending exactly at kBase does not touch the segment, nor does an
// empty range inside it.
bool touchesSegment(uint32_t address, size_t size) {
    const uint64_t end = uint64_t{address} + size;
    return size != 0 && address < FirmwareSegment::kBase + uint64_t{FirmwareSegment::kSize} &&
           end > FirmwareSegment::kBase;
}

}  // namespace

PhysicalAccess readPhysical(const FirmwareSegment& firmware, const DriverAreas& areas,
                            uint32_t address, std::span<uint8_t> out) {
    if (passesEnd(address, out.size())) {
        return PhysicalAccess::kOutOfRange;
    }
    // Filling first lets the loop below merely skip the gaps.
    std::fill(out.begin(), out.end(), uint8_t{0xFF});
    size_t done = 0;
    while (done < out.size()) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        const size_t left = out.size() - done;
        if (FirmwareSegment::contains(at)) {
            const size_t offset = at - FirmwareSegment::kBase;
            const size_t run = std::min(left, size_t{FirmwareSegment::kSize} - offset);
            std::copy_n(firmware.bytes().begin() + offset, run, out.begin() + done);
            done += run;
        } else if (const auto area = areas.areaAt(at)) {
            const size_t offset = at - area->address;
            const size_t run = std::min(left, size_t{area->size} - offset);
            std::copy_n(areas.bytes(area->handle).begin() + offset, run, out.begin() + done);
            done += run;
        } else {
            done += unmappedRun(areas, at, left);  // stays 0xFF
        }
    }
    return PhysicalAccess::kDone;
}

PhysicalAccess writePhysical(DriverAreas& areas, uint32_t address, std::span<const uint8_t> data) {
    if (passesEnd(address, data.size())) {
        return PhysicalAccess::kOutOfRange;
    }
    // Checked over the whole range before the loop, so bytes ahead of the segment are not written
    // either.
    if (touchesSegment(address, data.size())) {
        return PhysicalAccess::kFirmwareSegment;
    }
    for (size_t done = 0; done < data.size();) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        if (const auto area = areas.areaAt(at)) {
            const size_t offset = at - area->address;
            const size_t run = std::min(data.size() - done, size_t{area->size} - offset);
            std::copy_n(data.begin() + done, run, areas.bytes(area->handle).begin() + offset);
            done += run;
        } else {
            done += unmappedRun(areas, at, data.size() - done);  // dropped
        }
    }
    return PhysicalAccess::kDone;
}

}  // namespace sentrim::board
