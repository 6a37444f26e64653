// The KBIODD driver: decodes one control request and runs it against the board.
// Every request is checked before it touches the board: input shorter than the request needs,
// an output capacity below what it returns, out-of-range values and unknown codes all give a
// failure status.
#pragma once

#include <cstdint>
#include <span>

#include "board.h"
#include "driver_reply.h"

namespace sentrim::board {

// The version word the driver reports (major in the high half, minor in the low).
inline constexpr uint32_t kKbioDriverVersion = 0x00010000;

DriverReply handleKbioRequest(Board& board, uint32_t code, std::span<const uint8_t> input,
                              uint32_t outputCapacity);

// True for requests that may change the board's non-volatile state: port and CMOS writes, and
// the firmware calls of functions that write (a firmware call that reads keeps nothing).
bool kbioRequestMayWrite(uint32_t code, std::span<const uint8_t> input);

}  // namespace sentrim::board
