/*
 * Serves flash blocks from shared defaults until a block is changed, and from then on from bytes
 * held for that block. An empty vector in blocks_ is the mark for "still default", so each change
 * must leave a full block there, and reset() empties them all. Every successful change ends in
 * changed(), which renews the stamp. The spans handed out point at the held or shared bytes, so
 * one from block() should not be kept across a change of that block.
 */
#include "firmware_flash.h"

#include <algorithm>
#include <atomic>

namespace sentrim::board {

namespace {

// A few events of the board's past: a fan that stalled, a rail that sagged, a processor that ran
// hot (2026-03-02 08:15:40, 2026-04-17 14:02:11, 2026-05-29 22:47:05 UTC).
const sentrim::formats::ErrorLogRecord kDefaultLog[] = {
    {1, 2, 1772439340, 0xF8, 0xC8},
    {2, 1, 1776434531, 0xA9, 0xAC},
    {3, 1, 1780094825, 91, 85},
    {4, 1, 1780094826, 0, 0},
};

// Built on first use and shared by all flashes; being static, its bytes stay valid for the spans
// that point at them.
std::span<const uint8_t> erasedBlock() {
    static const std::vector<uint8_t> erased(FirmwareFlash::kBlockSize, 0xFF);
    return erased;
}

std::span<const uint8_t> freshErrorLogBlock() {
    static const std::vector<uint8_t> log = [] {
        std::vector<uint8_t> block(FirmwareFlash::kBlockSize, 0xFF);
        uint8_t* at = block.data();
        // The records are packed from the start of the block: four of 16 bytes fill 64, and the
        // rest stays 0xFF.
        for (const sentrim::formats::ErrorLogRecord& record : kDefaultLog) {
            const auto bytes = sentrim::formats::encodeErrorLogRecord(record);
            at = std::copy(bytes.begin(), bytes.end(), at);
        }
        return block;
    }();
    return log;
}

}  // namespace

std::span<const uint8_t> FirmwareFlash::block(uint32_t block) const {
    if (!validBlock(block)) {
        return {};
    }
    return blocks_[block].empty() ? defaultBlock(block) : std::span<const uint8_t>(blocks_[block]);
}

std::span<const uint8_t> FirmwareFlash::defaultBlock(uint32_t block) const {
    if (!validBlock(block)) {
        return {};
    }
    if (block == kBootBlock) {
        return segment_->bytes();
    }
    return block == kErrorLogBlock && pastEvents_ ? freshErrorLogBlock() : erasedBlock();
}

FirmwareFlash::Write FirmwareFlash::write(uint32_t block,
                                          std::span<const uint8_t, kBlockSize> data) {
    if (!validBlock(block)) {
        return Write::kNoSuchBlock;
    }
    if (block == kBootBlock) {
        return Write::kProtected;
    }
    blocks_[block].assign(data.begin(), data.end());
    changed();
    return Write::kDone;
}

FirmwareFlash::Write FirmwareFlash::write(uint32_t block, size_t offset,
                                          std::span<const uint8_t> bytes) {
    // The offset is tested first so that the subtraction cannot wrap. Offset 65530 leaves room for
    // 6 bytes; offset 65536 passes only with no bytes.
    if (!validBlock(block) || offset > kBlockSize || bytes.size() > kBlockSize - offset) {
        return Write::kNoSuchBlock;
    }
    if (block == kBootBlock) {
        return Write::kProtected;
    }
    std::vector<uint8_t>& held = blocks_[block];
    // The first partial write needs the whole default copied in: it keeps the bytes around the
    // change, and the copy below needs a full block to write into.
    if (held.empty()) {
        const std::span<const uint8_t> fresh = defaultBlock(block);
        held.assign(fresh.begin(), fresh.end());
    }
    std::copy(bytes.begin(), bytes.end(), held.begin() + static_cast<ptrdiff_t>(offset));
    changed();
    return Write::kDone;
}

FirmwareFlash::Write FirmwareFlash::erase(uint32_t block) {
    if (!validBlock(block)) {
        return Write::kNoSuchBlock;
    }
    if (block == kBootBlock) {
        return Write::kProtected;
    }
    // Held as 0xFF bytes, not emptied: an empty vector would bring back the default, which for the
    // error log may be the past events.
    blocks_[block].assign(kBlockSize, 0xFF);
    changed();
    return Write::kDone;
}

bool FirmwareFlash::restore(uint32_t block, std::span<const uint8_t> data) {
    // The exact size matters, since an empty vector would read as the default and a short one
    // would break the offsets of later writes.
    if (!validBlock(block) || data.size() != kBlockSize) {
        return false;
    }
    blocks_[block].assign(data.begin(), data.end());
    changed();
    return true;
}

std::vector<sentrim::formats::ErrorLogRecord> FirmwareFlash::errorLog() const {
    return sentrim::formats::decodeErrorLog(block(kErrorLogBlock));
}

bool FirmwareFlash::appendErrorLogRecord(const sentrim::formats::ErrorLogRecord& record) {
    const size_t count = sentrim::formats::errorLogRecordCount(block(kErrorLogBlock));
    if (count >= sentrim::formats::kErrorLogCapacity) {
        return false;
    }
    const std::span<const uint8_t> current = block(kErrorLogBlock);
    // Works on a copy because the current bytes may be the shared default, which must not change.
    std::vector<uint8_t> log(current.begin(), current.end());
    const auto bytes = sentrim::formats::encodeErrorLogRecord(record);
    // The count is also the index of the next free slot: after four records the new one goes to
    // byte 64.
    std::copy(bytes.begin(), bytes.end(), log.begin() + count * bytes.size());
    blocks_[kErrorLogBlock] = std::move(log);
    changed();
    return true;
}

void FirmwareFlash::reset() {
    for (std::vector<uint8_t>& written : blocks_) {
        written = {};
    }
    changed();
}

void FirmwareFlash::changed() {
    static std::atomic<uint64_t> changes{0};
    // The increment and its result are one atomic step, so flashes changed on different threads
    // get different stamps.
    stamp_ = ++changes;
}

}  // namespace sentrim::board
