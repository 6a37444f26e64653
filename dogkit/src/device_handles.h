// The device handles of the library: each is one connection to the DUZI1 device socket, named by
// its descriptor. A handle stays open for the life of the process (the library never closes
// one); a caller that closes the descriptor itself makes that handle fail from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sentrim::dogkit {

// The name of the device under $SENTRIM_ROOT/dev.
inline constexpr const char* kDeviceName = "DUZI1";

// Opens a new connection to the device and returns its handle (never null), or null with errno
// set when the device cannot be opened.
void* openDeviceHandle();

// The handle's descriptor as the 32-bit number the control record and the driver see.
int32_t handleNumber(void* handle);

// Sends one request on `handle` and waits for its answer. True when the driver completed it and
// returned at least `needed` bytes of output; otherwise false with errno set (EBADF for a handle
// the library did not open, EPROTO for a shorter answer). `descriptor` (when not -1) travels
// with the request.
bool sendRequest(void* handle, uint32_t code, std::span<const uint8_t> input,
                 std::span<uint8_t> output = {}, size_t needed = 0, int descriptor = -1);

}  // namespace sentrim::dogkit
