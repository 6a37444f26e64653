/*
 * Packs each driver request into little-endian bytes, sends it through the channel and turns the
 * result into values or an error. The device result is checked before any answer is decoded, and
 * an answer shorter than the request needs becomes EPROTO. Nothing here opens the channel or takes
 * a lock, so callers do both beforehand where they are needed.
 */
#include "firmware_requests.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::kbio {

namespace {

// The 8-byte answer of both area creations: address, then handle.
std::optional<AreaName> areaFrom(const DeviceResult& result, const uint8_t (&answer)[8],
                                 int& error) {
    if (!result.ok) {
        error = result.error;
        return std::nullopt;
    }
    // Too few bytes fail even when the driver reports success: with 4 of the 8, the handle would
    // be just the zero the buffer started with.
    if (result.bytesReturned < sizeof answer) {
        error = EPROTO;
        return std::nullopt;
    }
    return AreaName{platform::loadLe32(answer), platform::loadLe32(answer + 4)};
}

// With the default of 0, a successful request passes however few bytes came back.
RequestOutcome outcomeOf(const DeviceResult& result, size_t required = 0) {
    if (!result.ok) {
        return RequestOutcome::failure(result.error);
    }
    return result.bytesReturned < required ? RequestOutcome::failure(EPROTO)
                                           : RequestOutcome::success();
}

}  // namespace

std::optional<AreaName> allocateArea(DriverChannel& channel, uint32_t size, int& error) {
    uint8_t input[4];
    platform::storeLe32(input, size);
    uint8_t answer[8] = {};
    // The answer goes to areaFrom by reference, and control has finished before its body runs, so
    // it decodes the bytes the driver wrote.
    return areaFrom(channel.control(IOCTL_KBIO_ALLOC_NONPAGED, input, answer), answer, error);
}

std::optional<AreaName> allocateAreaWithData(DriverChannel& channel, std::span<const uint8_t> data,
                                             int& error) {
    uint8_t answer[8] = {};
    return areaFrom(channel.control(IOCTL_KBIO_ALLOC_NONPAGED_INIT, data, answer), answer, error);
}

RequestOutcome readArea(DriverChannel& channel, uint32_t handle, std::span<uint8_t> output,
                        bool whole) {
    uint8_t input[4];
    platform::storeLe32(input, handle);
    // The caller learns the number of bytes returned only through this check; without it, a short
    // read looks like a full one.
    return outcomeOf(channel.control(IOCTL_KBIO_READ_NONPAGED, input, output),
                     whole ? output.size() : 0);
}

RequestOutcome readAreaFrom(DriverChannel& channel, uint32_t handle, uint32_t start,
                            std::span<uint8_t> output) {
    uint8_t input[8];
    platform::storeLe32(input, handle);
    platform::storeLe32(input + 4, start);
    return outcomeOf(channel.control(IOCTL_KBIO_READ_NONPAGED_EX, input, output));
}

RequestOutcome writeArea(DriverChannel& channel, uint32_t handle, uint32_t start,
                         std::span<const uint8_t> data) {
    // The handle is at byte 0, the start at 4 and the data from 8 on, so 16 bytes of data make a
    // block of 24.
    std::vector<uint8_t> block(8 + data.size());
    platform::storeLe32(block.data(), handle);
    platform::storeLe32(block.data() + 4, start);
    if (!data.empty()) {
        std::memcpy(block.data() + 8, data.data(), data.size());
    }
    return outcomeOf(channel.control(IOCTL_KBIO_WRITE_NONPAGED, block, {}));
}

RequestOutcome freeArea(DriverChannel& channel, uint32_t handle) {
    const WordReply reply = sendWords(channel, IOCTL_KBIO_FREE_NONPAGED, {handle});
    return reply.ok ? RequestOutcome::success() : RequestOutcome::failure(reply.error);
}

std::optional<uint32_t> findFirmwareService(DriverChannel& channel, const char service[4],
                                            int& error) {
    uint8_t input[4];
    // Exactly four characters are copied and no terminator is looked for, so a shorter name has to
    // be padded by the caller.
    std::memcpy(input, service, sizeof input);
    uint8_t answer[4] = {};
    const RequestOutcome outcome =
        outcomeOf(channel.control(IOCTL_KBIO_BIOS32_FIND_SERVICE, input, answer), sizeof answer);
    if (!outcome.ok) {
        error = outcome.error;
        return std::nullopt;
    }
    return platform::loadLe32(answer);
}

RequestOutcome callFirmware(DriverChannel& channel, uint32_t entry, uint32_t (&registers)[8]) {
    // The entry takes the first 4 bytes and the registers follow it; the answer holds registers
    // alone, so its offsets lack that 4.
    uint8_t input[4 + KBIO_BIOS32_REGISTERS_SIZE];
    platform::storeLe32(input, entry);
    for (size_t i = 0; i < 8; ++i) {
        platform::storeLe32(input + 4 + KBIO_BIOS32_WORD_OFFSET(i), registers[i]);
    }
    uint8_t answer[KBIO_BIOS32_REGISTERS_SIZE] = {};
    const RequestOutcome outcome =
        outcomeOf(channel.control(IOCTL_KBIO_BIOS32_CALL, input, answer), sizeof answer);
    // The registers are both input and output, replaced together only after a complete answer. On
    // failure they still hold what was sent, so callers check the outcome before reading them.
    if (outcome.ok) {
        for (size_t i = 0; i < 8; ++i) {
            registers[i] = platform::loadLe32(answer + KBIO_BIOS32_WORD_OFFSET(i));
        }
    }
    return outcome;
}

}  // namespace sentrim::kbio
