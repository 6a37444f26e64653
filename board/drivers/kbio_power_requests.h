// The KBIODD driver's power requests:
//   IOCTL_KBIO_WAIT_POWER_BUTTON        – → –   stays pending until the button is pressed, a
//                                              cancel arrives (on any connection), the board is
//                                              switched off (ENXIO) or the connection closes; a
//                                              wait that offers 4 bytes of output is answered
//                                              with what ended it (KBIO_BUTTON_WAIT_PRESSED or
//                                              KBIO_BUTTON_WAIT_CANCELLED), so that a watcher
//                                              can tell another's cancel from a press
//   IOCTL_KBIO_CANCEL_POWER_BUTTON      – → –   ends every pending wait as the board's cancel
//                                              answer says (answered, or failed with ECANCELED)
//   IOCTL_KBIO_EMERGENCY_POWER_OFF      – → –   switches the board off
//   IOCTL_KBIO_ENABLE_POWER_MANAGEMENT  flag → – records the flag
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "board_power.h"
#include "device_entry.h"
#include "driver_reply.h"

namespace sentrim::board {

bool isPowerRequest(uint32_t code);

// The reply, or nullopt for a wait that stays pending (answered later through `pending`).
std::optional<DriverReply> handlePowerRequest(BoardPower& power, uint32_t code,
                                              std::span<const uint8_t> input,
                                              const PendingRequest& pending);

}  // namespace sentrim::board
