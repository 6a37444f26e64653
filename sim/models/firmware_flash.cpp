#include "firmware_flash.h"

#include <algorithm>

#include "sentrim/platform/byte_order.h"

namespace boardsim {

namespace {

// A few events of the board's past: a fan that stalled, a rail that sagged, a processor that ran
// hot (2026-03-02 08:15:40, 2026-04-17 14:02:11, 2026-05-29 22:47:05 UTC).
const FirmwareFlash::LogRecord kDefaultLog[] = {
    {1, 2, 1772439340, 0xF8, 0xC8},
    {2, 1, 1776434531, 0xA9, 0xAC},
    {3, 1, 1780094825, 91, 85},
    {4, 1, 1780094826, 0, 0},
};

std::span<const uint8_t> erasedBlock() {
    static const std::vector<uint8_t> erased(FirmwareFlash::kBlockSize, 0xFF);
    return erased;
}

}  // namespace

FirmwareFlash::FirmwareFlash(const FirmwareSegment& segment) {
    defaults_[kBootBlock].assign(segment.bytes().begin(), segment.bytes().end());
    std::vector<uint8_t>& log = defaults_[kErrorLogBlock];
    log.assign(kBlockSize, 0xFF);
    uint8_t* at = log.data();
    for (const LogRecord& record : kDefaultLog) {
        const auto bytes = encode(record);
        at = std::copy(bytes.begin(), bytes.end(), at);
    }
}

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
    return defaults_[block].empty() ? erasedBlock() : std::span<const uint8_t>(defaults_[block]);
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
    return Write::kDone;
}

bool FirmwareFlash::restore(uint32_t block, std::span<const uint8_t> data) {
    if (!validBlock(block) || data.size() != kBlockSize) {
        return false;
    }
    blocks_[block].assign(data.begin(), data.end());
    return true;
}

std::array<uint8_t, FirmwareFlash::kLogRecordSize> FirmwareFlash::encode(const LogRecord& record) {
    std::array<uint8_t, kLogRecordSize> bytes{};
    bytes[0] = record.kind;
    sentrim::platform::storeLe16(bytes.data() + 2, record.source);
    sentrim::platform::storeLe32(bytes.data() + 4, record.time);
    sentrim::platform::storeLe32(bytes.data() + 8, record.reading);
    sentrim::platform::storeLe32(bytes.data() + 12, record.limit);
    return bytes;
}

std::vector<FirmwareFlash::LogRecord> FirmwareFlash::errorLog() const {
    std::vector<LogRecord> records;
    const std::span<const uint8_t> log = block(kErrorLogBlock);
    for (size_t at = 0; at + kLogRecordSize <= log.size() && log[at] != 0xFF;
         at += kLogRecordSize) {
        const uint8_t* p = log.data() + at;
        records.push_back({p[0], sentrim::platform::loadLe16(p + 2),
                           sentrim::platform::loadLe32(p + 4), sentrim::platform::loadLe32(p + 8),
                           sentrim::platform::loadLe32(p + 12)});
    }
    return records;
}

void FirmwareFlash::reset() {
    for (std::vector<uint8_t>& written : blocks_) {
        written = {};
    }
}

}  // namespace boardsim
