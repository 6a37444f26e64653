// The 32-byte input of a drive's SMART send or receive request, as the library lays it out (the
// drive's driver documents it in board/drivers/disk_driver.h), for tests that talk to a drive
// directly.
#pragma once

#include <cstdint>
#include <vector>

#include "sentrim/platform/byte_order.h"

namespace sentrim::testing {

// A SMART command block for drive `drive`: buffer size, the task-file registers (sector count
// and number 1, the drive/head byte of the drive), the drive number; reserved bytes zero.
inline std::vector<uint8_t> smartCommandBlock(unsigned drive, uint32_t bufferSize, uint8_t features,
                                              uint8_t cylinderLow, uint8_t cylinderHigh,
                                              uint8_t command) {
    std::vector<uint8_t> block(32, 0);
    platform::storeLe32(block.data(), bufferSize);
    block[4] = features;
    block[5] = 1;
    block[6] = 1;
    block[7] = cylinderLow;
    block[8] = cylinderHigh;
    block[9] = drive % 2 == 0 ? 0xA0 : 0xB0;
    block[10] = command;
    block[12] = static_cast<uint8_t>(drive);
    return block;
}

}  // namespace sentrim::testing
