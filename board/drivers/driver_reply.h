// The answer of a driver to one control request.
#pragma once

#include <cerrno>
#include <cstdint>
#include <vector>

namespace sentrim::board {

struct DriverReply {
    uint32_t status = 0;  // 0 = success, else an errno value
    std::vector<uint8_t> output;

    static DriverReply failure(int error) { return DriverReply{static_cast<uint32_t>(error), {}}; }
};

// Failure statuses the drivers use.
inline constexpr int kStatusBadInput = EINVAL;  // short input or a value out of range
inline constexpr int kStatusOutputTooSmall = EMSGSIZE;
inline constexpr int kStatusUnknownCode = ENOTTY;  // not a request of this driver
inline constexpr int kStatusRefused = EIO;         // refused on purpose (control channel)
inline constexpr int kStatusNoMemory = ENOMEM;     // the driver's memory limits are reached
inline constexpr int kStatusProtected = EACCES;    // a write into read-only memory
inline constexpr int kStatusPoweredOff = ENXIO;    // the board is switched off
// Done in memory, but the board's state could not be saved.
inline constexpr int kStatusNotSaved = EIO;

}  // namespace sentrim::board
