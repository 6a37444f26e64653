// The KBIODD driver's memory requests: physical memory (READ_PHYSICAL, WRITE_PHYSICAL)
// and the driver's areas (ALLOC_NONPAGED, ALLOC_NONPAGED_INIT, FREE_NONPAGED, READ_NONPAGED,
// READ_NONPAGED_EX, WRITE_NONPAGED). Input and output layouts are in sim/README.md.
#pragma once

#include <cstdint>

#include "board.h"
#include "driver_reply.h"
#include "request_words.h"

namespace sentrim::board {

// The most bytes one physical read or write moves.
inline constexpr uint32_t kMaxPhysicalTransfer = 1u << 20;

DriverReply readPhysicalRequest(const Board& board, const RequestWords& in,
                                uint32_t outputCapacity);
DriverReply writePhysicalRequest(Board& board, const RequestWords& in);
DriverReply allocateAreaRequest(Board& board, const RequestWords& in, uint32_t outputCapacity);
DriverReply allocateAreaWithRequest(Board& board, const RequestWords& in, uint32_t outputCapacity);
DriverReply freeAreaRequest(Board& board, const RequestWords& in);
// `withStart`: the READ_NONPAGED_EX form, whose second word names where the read starts.
DriverReply readAreaRequest(const Board& board, const RequestWords& in, bool withStart,
                            uint32_t outputCapacity);
DriverReply writeAreaRequest(Board& board, const RequestWords& in);

}  // namespace sentrim::board
