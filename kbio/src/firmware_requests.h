// The driver's memory and firmware requests, one function per request, sent on an open driver
// channel: driver-held areas (make, read, write, free), the BIOS32 service lookup and the
// firmware call. Words travel little-endian; an answer shorter than what the caller reads is a
// failure (EPROTO), and nothing is stored from a failed request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "driver_channel.h"

namespace sentrim::kbio {

// A driver-held area as the driver names it.
struct AreaName {
    uint32_t address = 0;  // physical address, what the firmware is given
    uint32_t handle = 0;   // what requests to the driver name
};

// Failures carry the errno value of the request in `error`.
struct RequestOutcome {
    bool ok = false;
    int error = 0;

    static RequestOutcome success() { return {true, 0}; }
    static RequestOutcome failure(int error) { return {false, error}; }
};

// IOCTL_KBIO_ALLOC_NONPAGED (size) or IOCTL_KBIO_ALLOC_NONPAGED_INIT (initial data).
std::optional<AreaName> allocateArea(DriverChannel& channel, uint32_t size, int& error);
std::optional<AreaName> allocateAreaWithData(DriverChannel& channel, std::span<const uint8_t> data,
                                             int& error);

// IOCTL_KBIO_READ_NONPAGED: the area's first output.size() bytes. With `whole` an answer of
// fewer bytes is a failure; without, whatever the driver returned stays in output.
RequestOutcome readArea(DriverChannel& channel, uint32_t handle, std::span<uint8_t> output,
                        bool whole);
// IOCTL_KBIO_READ_NONPAGED_EX: from the place `start` names (0 = the area's start).
RequestOutcome readAreaFrom(DriverChannel& channel, uint32_t handle, uint32_t start,
                            std::span<uint8_t> output);
// IOCTL_KBIO_WRITE_NONPAGED: the request block (handle, start, data) is built in a heap block
// that is gone when the function returns.
RequestOutcome writeArea(DriverChannel& channel, uint32_t handle, uint32_t start,
                         std::span<const uint8_t> data);
// IOCTL_KBIO_FREE_NONPAGED.
RequestOutcome freeArea(DriverChannel& channel, uint32_t handle);

// IOCTL_KBIO_BIOS32_FIND_SERVICE with the four bytes of `service` in memory order.
std::optional<uint32_t> findFirmwareService(DriverChannel& channel, const char service[4],
                                            int& error);

// IOCTL_KBIO_BIOS32_CALL: runs the function at `entry` with `registers` and replaces them with
// the driver's answer (word 7 is the firmware's status). On failure `registers` stay as they were.
RequestOutcome callFirmware(DriverChannel& channel, uint32_t entry, uint32_t (&registers)[8]);

}  // namespace sentrim::kbio
