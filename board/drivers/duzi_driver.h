// The DUZI1 driver: decodes one watchdog request (duzi_requests.h), checks its sizes
// and values, and applies it to the board's watchdog. Malformed requests fail without touching
// the watchdog: ENOTTY for a code that is not one of the driver's, EINVAL for a short input, a
// value out of range or a notification request without an eventfd (EBADF), EMSGSIZE for an
// output capacity below the answer, EPERM for a configuration change while locked.
#pragma once

#include <cstdint>

#include "board_watchdog.h"
#include "device_entry.h"
#include "driver_reply.h"

namespace sentrim::board {

// Driver version 1.0 in the first word of the version block.
inline constexpr uint32_t kDuziDriverVersion = 0x00010000;
// Capability flags: two stages, 1 kHz and 1 MHz ticks, free-running mode, lock, reboot output
// that can be disabled, interrupt and SMI routing.
inline constexpr uint32_t kDuziCapabilities = 0xFF;

DriverReply handleWatchdogRequest(BoardWatchdog& watchdog, DeviceRequest& request);

// True when `fd` is an eventfd.
bool isEventDescriptor(int fd);

}  // namespace sentrim::board
