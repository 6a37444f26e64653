// The firmware's flash: kBlockCount blocks of 64 KiB. Block 11 holds the error log, block 15 is
// the boot block (the image of the firmware segment F0000h-FFFFFh) and refuses writes, as the
// board's flash does; every other block starts erased (all 0xFF). A pure model: no I/O.
//
// Error log (block 11): 16-byte records from the block's start, the first record whose kind byte
// is 0xFF ends the log (an erased block is the empty log):
//   0      kind: 1 fan below its limit, 2 rail outside its limits, 3 temperature over its limit,
//          4 processor hot
//   1      0
//   2-3    source, LE16: the fan number, the voltage selector or the thermal sensor (0 main board,
//          1 processor); 1 for kind 4
//   4-7    time of the event, LE32 seconds since 1970 (UTC, board clock)
//   8-11   the raw reading that raised it, LE32 (degrees Celsius for temperatures)
//   12-15  the raw limit it passed, LE32 (0 for kind 4)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "firmware_segment.h"

namespace boardsim {

class FirmwareFlash {
  public:
    static constexpr uint32_t kBlockSize = 65536;
    static constexpr uint32_t kBlockCount = 16;
    static constexpr uint32_t kErrorLogBlock = 11;
    static constexpr uint32_t kBootBlock = 15;
    static constexpr size_t kLogRecordSize = 16;

    struct LogRecord {
        uint8_t kind = 0;
        uint16_t source = 0;
        uint32_t time = 0;
        uint32_t reading = 0;
        uint32_t limit = 0;
        bool operator==(const LogRecord&) const = default;
    };

    enum class Write { kDone, kNoSuchBlock, kProtected };

    explicit FirmwareFlash(const FirmwareSegment& segment);

    static bool validBlock(uint32_t block) { return block < kBlockCount; }
    // The block's bytes; empty for a block that does not exist.
    std::span<const uint8_t> block(uint32_t block) const;
    Write write(uint32_t block, std::span<const uint8_t, kBlockSize> data);
    // Puts the block's bytes back as given, the boot block included (a saved state).
    bool restore(uint32_t block, std::span<const uint8_t> data);
    // The content the block has on a fresh board.
    std::span<const uint8_t> defaultBlock(uint32_t block) const;

    // The error log's records, in order.
    std::vector<LogRecord> errorLog() const;
    static std::array<uint8_t, kLogRecordSize> encode(const LogRecord& record);

    void reset();

  private:
    // Only blocks that differ from an erased one are held: defaults_ for what a fresh board
    // holds (the error log and the boot block), blocks_ for what was written or restored since.
    // An empty vector means "as below": blocks_ falls back to defaults_, defaults_ to erased.
    // A board is built for every fuzzing input and every test, so this keeps it cheap.
    std::array<std::vector<uint8_t>, kBlockCount> defaults_;
    std::array<std::vector<uint8_t>, kBlockCount> blocks_;
};

}  // namespace boardsim
