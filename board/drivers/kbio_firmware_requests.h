// The KBIODD driver's firmware requests: BIOS32_FIND_SERVICE looks a service up through
// the firmware segment's service directory, BIOS32_CALL runs a firmware function with a register
// record. Input and output layouts are in sim/README.md.
#pragma once

#include <cstdint>

#include "board.h"
#include "driver_reply.h"
#include "request_words.h"

namespace sentrim::board {

DriverReply findServiceRequest(const Board& board, const RequestWords& in, uint32_t outputCapacity);
DriverReply firmwareCallRequest(Board& board, const RequestWords& in, uint32_t outputCapacity);
// Whether firmwareCallRequest() with `in` may change what the board keeps.
bool firmwareCallMayWrite(const RequestWords& in);

}  // namespace sentrim::board
