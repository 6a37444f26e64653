/*
 * Turns memory requests into replies: the input words are checked first, the board's segment or
 * areas are called next, and the outcome becomes a DriverReply. Physical transfers go through
 * readPhysical() and writePhysical(), whose result accessReply() maps to a status. Area requests
 * find their area by the handle in the first word, and startOffset() turns a physical address into
 * a position inside it.
 */
#include "kbio_memory_requests.h"

#include <algorithm>
#include <optional>

#include "physical_memory.h"

namespace sentrim::board {

namespace {

// The address comes first, then the handle. An empty placement means the areas had no room.
DriverReply placementReply(const std::optional<DriverAreas::Placement>& placement,
                           uint32_t outputCapacity) {
    if (!placement) {
        return DriverReply::failure(kStatusNoMemory);
    }
    const uint32_t words[] = {placement->address, placement->handle};
    return wordsReply(words, outputCapacity);
}

bool validAreaSize(size_t size) {
    return size != 0 && size <= DriverAreas::kMaxAreaSize;
}

// `done` is returned for kDone alone, so a buffer prepared for a read is dropped when the access
// is refused.
DriverReply accessReply(PhysicalAccess access, DriverReply done) {
    switch (access) {
        case PhysicalAccess::kDone:
            return done;
        case PhysicalAccess::kFirmwareSegment:
            return DriverReply::failure(kStatusProtected);
        case PhysicalAccess::kOutOfRange:
            break;
    }
    return DriverReply::failure(kStatusBadInput);
}

// The offset in the area where a transfer starts: `start` is 0 (the area's start) or a physical
// address inside the area. nullopt when it is neither.
std::optional<size_t> startOffset(const DriverAreas::AreaInfo& area, uint32_t start) {
    if (start == 0) {
        return 0;
    }
    // The comparison comes first because the unsigned subtraction would wrap for a start below the
    // area. For an area at 0x1000 of size 0x100, 0x10FF gives 255 and 0x1100 gives nullopt.
    if (start < area.address || start - area.address >= area.size) {
        return std::nullopt;
    }
    return start - area.address;
}

}  // namespace

DriverReply readPhysicalRequest(const Board& board, const RequestWords& in,
                                uint32_t outputCapacity) {
    // The capacity is also the length of the read, so it is limited before the buffer is sized by
    // it. A longer request fails instead of being shortened.
    if (!in.has(1) || outputCapacity > kMaxPhysicalTransfer) {
        return DriverReply::failure(kStatusBadInput);
    }
    DriverReply reply;
    reply.output.resize(outputCapacity);
    const PhysicalAccess access = readPhysical(board.segment, board.areas, in[0], reply.output);
    return accessReply(access, std::move(reply));
}

// Input: the address, then the bytes to write there.
DriverReply writePhysicalRequest(Board& board, const RequestWords& in) {
    // The limit counts the data alone, without the four address bytes.
    if (!in.has(1) || in.after(1).size() > kMaxPhysicalTransfer) {
        return DriverReply::failure(kStatusBadInput);
    }
    return accessReply(writePhysical(board.areas, in[0], in.after(1)), {});
}

DriverReply allocateAreaRequest(Board& board, const RequestWords& in, uint32_t outputCapacity) {
    if (!in.has(1) || !validAreaSize(in[0])) {
        return DriverReply::failure(kStatusBadInput);
    }
    // Checked before allocating: a failure in wordsReply() afterwards would leave an area whose
    // handle the caller never learned.
    if (outputCapacity < 8) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    return placementReply(board.areas.allocate(in[0]), outputCapacity);
}

// The whole input is the area's first content and its length is the area's size; no size word
// precedes it.
DriverReply allocateAreaWithRequest(Board& board, const RequestWords& in, uint32_t outputCapacity) {
    if (!validAreaSize(in.bytes().size())) {
        return DriverReply::failure(kStatusBadInput);
    }
    if (outputCapacity < 8) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    return placementReply(board.areas.allocateWith(in.bytes()), outputCapacity);
}

DriverReply freeAreaRequest(Board& board, const RequestWords& in) {
    if (!in.has(1) || !board.areas.free(in[0])) {
        return DriverReply::failure(kStatusBadInput);
    }
    return {};
}

// Returns the bytes from the start to the area's end, cut to the output capacity; a small capacity
// is no error. With 16 bytes left and a capacity of 64, 16 bytes come back.
DriverReply readAreaRequest(const Board& board, const RequestWords& in, bool withStart,
                            uint32_t outputCapacity) {
    if (!in.has(withStart ? 2 : 1)) {
        return DriverReply::failure(kStatusBadInput);
    }
    const std::optional<DriverAreas::AreaInfo> area = board.areas.area(in[0]);
    const std::optional<size_t> offset =
        area ? startOffset(*area, withStart ? in[1] : 0) : std::nullopt;
    if (!offset) {
        return DriverReply::failure(kStatusBadInput);
    }
    const std::span<const uint8_t> bytes = board.areas.bytes(area->handle).subspan(*offset);
    DriverReply reply;
    reply.output.assign(bytes.begin(),
                        bytes.begin() + std::min<size_t>(bytes.size(), outputCapacity));
    return reply;
}

// Input: the handle, where the write starts (0 or an address inside the area), then the bytes.
DriverReply writeAreaRequest(Board& board, const RequestWords& in) {
    if (!in.has(2)) {
        return DriverReply::failure(kStatusBadInput);
    }
    const std::optional<DriverAreas::AreaInfo> area = board.areas.area(in[0]);
    const std::optional<size_t> offset = area ? startOffset(*area, in[1]) : std::nullopt;
    const std::span<const uint8_t> data = in.after(2);
    // A write is done whole or not at all. The offset is below the size, so the subtraction cannot
    // wrap: offset 0xF0 in an area of 0x100 bytes takes at most 16.
    if (!offset || data.size() > area->size - *offset) {
        return DriverReply::failure(kStatusBadInput);
    }
    std::copy(data.begin(), data.end(), board.areas.bytes(area->handle).begin() + *offset);
    return {};
}

}  // namespace sentrim::board
