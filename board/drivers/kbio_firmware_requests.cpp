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

namespace {

// The register record of a call: the words after the entry point.
Bios32Words callWords(const RequestWords& in) {
    Bios32Words words{};
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = in[i + 1];
    }
    return words;
}

}  // namespace

bool firmwareCallMayWrite(const RequestWords& in) {
    return in.has(9) && BoardFirmware::callMayWrite(in[0], callWords(in));
}

// Input: the entry address, then the eight register words. Output: the words after the call.
DriverReply firmwareCallRequest(Board& board, const RequestWords& in, uint32_t outputCapacity) {
    if (!in.has(9)) {
        return DriverReply::failure(kStatusBadInput);
    }
    if (outputCapacity < 32) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    const Bios32Words words = board.firmware.call(in[0], callWords(in), board.areas);
    return wordsReply(words, outputCapacity);
}

}  // namespace sentrim::board
