// The firmware's flash: kBlockCount blocks of 64 KiB. Block 11 holds the error log, block 15 is
// the boot block (the image of the firmware segment F0000h-FFFFFh) and refuses writes, as the
// board's flash does; every other block starts erased (all 0xFF). A pure model: no I/O.
//
// The error log (block 11) is a run of 16-byte records, in the one format of
// formats/error_log_records.h; a fresh board's log holds a few events of its past (a machine's
// starts empty).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "error_log_records.h"
#include "firmware_segment.h"

namespace sentrim::board {

class FirmwareFlash {
  public:
    static constexpr uint32_t kBlockSize = 65536;
    static constexpr uint32_t kBlockCount = 16;
    static constexpr uint32_t kErrorLogBlock = 11;
    static constexpr uint32_t kBootBlock = 15;

    enum class Write { kDone, kNoSuchBlock, kProtected };

    // The boot block shows `segment`, which must outlive the flash. `pastEvents`: whether a fresh
    // error log holds the few events of the reference board's past, or is erased.
    explicit FirmwareFlash(const FirmwareSegment& segment, bool pastEvents = true)
        : segment_(&segment), pastEvents_(pastEvents) {}

    static bool validBlock(uint32_t block) { return block < kBlockCount; }
    // The block's bytes; empty for a block that does not exist.
    std::span<const uint8_t> block(uint32_t block) const;
    Write write(uint32_t block, std::span<const uint8_t, kBlockSize> data);
    // Rewrites part of a block, the rest as it was (the same as writing the whole block with
    // those bytes changed, without a copy of the block): `bytes` from `offset`, which must fit
    // inside the block (else kNoSuchBlock, nothing written).
    Write write(uint32_t block, size_t offset, std::span<const uint8_t> bytes);
    // Erases a block: all 0xFF.
    Write erase(uint32_t block);
    // Puts the block's bytes back as given, the boot block included (a saved state).
    bool restore(uint32_t block, std::span<const uint8_t> data);
    // The content the block has on a fresh board.
    std::span<const uint8_t> defaultBlock(uint32_t block) const;

    // The error log's records, in order.
    std::vector<sentrim::formats::ErrorLogRecord> errorLog() const;
    // Writes `record` after the log's last record; false (and nothing written) when the block
    // holds no room for it.
    bool appendErrorLogRecord(const sentrim::formats::ErrorLogRecord& record);

    void reset();

    // Changes with every change of the blocks, so that an unchanged stamp tells that no block
    // changed without comparing them. Stamps come from one count of the process, so two flashes
    // share one only when one is a copy of the other and neither changed since.
    uint64_t stamp() const { return stamp_; }

  private:
    void changed();

    // Only blocks written or restored since the board was fresh are held; an empty vector means
    // the block's default: the segment's image for the boot block, the shared fresh error log,
    // erased for the others. A board is built for every fuzzing input and every test, so this
    // keeps it cheap.
    const FirmwareSegment* segment_;
    bool pastEvents_;
    std::array<std::vector<uint8_t>, kBlockCount> blocks_;
    uint64_t stamp_ = 0;
};

}  // namespace sentrim::board
