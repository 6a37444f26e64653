#include "kbio_firmware_requests.h"

#include <optional>

namespace sentrim::board {

// Input: the service's four characters (LE32). Output: its entry address.
DriverReply findServiceRequest(const Board& board, const RequestWords& in,
                               uint32_t outputCapacity) {
    if (!in.has(1)) {
        return DriverReply::failure(kStatusBadInput);
    }
    const std::optional<uint32_t> directory = board.segment.findDirectory();
    const std::optional<FirmwareSegment::Service> service =
        directory ? FirmwareSegment::callDirectory(*directory, in[0], 0) : std::nullopt;
    if (!service) {
        return DriverReply::failure(kStatusBadInput);
    }
    return wordReply(service->base + service->entryOffset, outputCapacity);
}

// Input: the entry address, then the eight register words. Output: the words after the call.
DriverReply firmwareCallRequest(Board& board, const RequestWords& in, uint32_t outputCapacity) {
    if (!in.has(9)) {
        return DriverReply::failure(kStatusBadInput);
    }
    if (outputCapacity < 32) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    Bios32Words words{};
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = in[i + 1];
    }
    words = board.firmware.call(in[0], words, board.areas);
    return wordsReply(words, outputCapacity);
}

}  // namespace sentrim::board
