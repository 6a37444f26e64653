/*
 * Decodes a request as a row of 32-bit words, checks them and carries it out on the board's ports,
 * CMOS, PCI space or sensors. One switch on the code picks the handler; memory, area and firmware
 * requests go to handlers declared in other headers. Each handler here tests with has() that its
 * words are present before indexing them, and narrows a value only after its range check, except
 * for the CMOS data byte. A companion test tells from code and input whether a request may write.
 */
#include "kbio_driver.h"

#include <optional>

#include "kbio_api.h"
#include "kbio_firmware_requests.h"
#include "kbio_memory_requests.h"
#include "request_words.h"

namespace sentrim::board {

namespace {

using Words = RequestWords;

// Width in bytes. The codes here must stay in step with the port cases of handleKbioRequest(),
// which dereferences the result without a test.
std::optional<int> portWidth(uint32_t code) {
    switch (code) {
        case IOCTL_KBIO_READ_PORT_BYTE:
        case IOCTL_KBIO_WRITE_PORT_BYTE:
            return 1;
        case IOCTL_KBIO_READ_PORT_WORD:
        case IOCTL_KBIO_WRITE_PORT_WORD:
            return 2;
        case IOCTL_KBIO_READ_PORT_DWORD:
        case IOCTL_KBIO_WRITE_PORT_DWORD:
            return 4;
        default:
            return std::nullopt;
    }
}

DriverReply readPort(Board& board, const Words& in, int width, uint32_t outputCapacity) {
    // Checked before the cast: port 0x10000 would otherwise narrow to 0.
    if (!in.has(1) || in[0] > 0xFFFF) {
        return DriverReply::failure(kStatusBadInput);
    }
    return wordReply(board.ports.read(static_cast<uint16_t>(in[0]), width), outputCapacity);
}

DriverReply writePort(Board& board, const Words& in, int width) {
    if (!in.has(2) || in[0] > 0xFFFF) {
        return DriverReply::failure(kStatusBadInput);
    }
    board.ports.write(static_cast<uint16_t>(in[0]), in[1], width);
    return {};
}

DriverReply readCmos(Board& board, const Words& in, uint32_t outputCapacity) {
    if (!in.has(1)) {
        return DriverReply::failure(kStatusBadInput);
    }
    const std::optional<uint8_t> value = board.cmos.read(in[0]);
    // The index goes on unchecked; the CMOS refuses it with nullopt, which becomes EINVAL.
    return value ? wordReply(*value, outputCapacity) : DriverReply::failure(kStatusBadInput);
}

DriverReply writeCmos(Board& board, const Words& in) {
    // has(2) stands first so that a short input does not reach the indexing. Only the low byte of
    // the value is kept: 0x1FF is passed on as 0xFF.
    if (!in.has(2) || !board.cmos.write(in[0], static_cast<uint8_t>(in[1]))) {
        return DriverReply::failure(kStatusBadInput);
    }
    return {};
}

// Input: bus, device, function, width, offset, value, operation (1 read, 2 write).
DriverReply pciConfig(Board& board, const Words& in, uint32_t outputCapacity) {
    if (!in.has(7)) {
        return DriverReply::failure(kStatusBadInput);
    }
    const uint32_t bus = in[0], device = in[1], function = in[2], width = in[3], offset = in[4];
    const uint32_t value = in[5], operation = in[6];
    const bool validWidth = width == 1 || width == 2 || width == 4;
    // The width test stands before the remainder, so a width of 0 never divides. Accesses must be
    // aligned to their width: offset 0x3E passes for width 2 but not for 4, as 62 % 4 is 2.
    if (bus > 255 || device > 31 || function > 7 || !validWidth || offset > 255 ||
        offset % width != 0 || (operation != 1 && operation != 2)) {
        return DriverReply::failure(kStatusBadInput);
    }
    // Tested before the write, so a request whose answer would not fit changes nothing.
    if (outputCapacity < 4) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    const auto b = static_cast<uint8_t>(bus), d = static_cast<uint8_t>(device),
               f = static_cast<uint8_t>(function), o = static_cast<uint8_t>(offset);
    const int w = static_cast<int>(width);
    if (operation == 2) {
        board.pci.writeConfig(b, d, f, o, value, w);
    }
    // A write is answered too, with the register read back afterwards, which need not equal the
    // value written.
    return wordReply(board.pci.readConfig(b, d, f, o, w), outputCapacity);
}

// One body for three kinds of sensor: the member pointer picks thermal, fan or voltage, and word 0
// is handed to it. A refused reading becomes EIO and its raw value is not sent.
DriverReply sensorReading(const Words& in, uint32_t outputCapacity,
                          RawAnswer (SensorSource::*read)(uint32_t) const,
                          const SensorSource& sensors) {
    if (!in.has(1)) {
        return DriverReply::failure(kStatusBadInput);
    }
    const RawAnswer answer = (sensors.*read)(in[0]);
    if (answer.refused) {
        return DriverReply::failure(kStatusRefused);
    }
    return wordReply(answer.raw, outputCapacity);
}

}  // namespace

// The write codes for ports and CMOS count as writing whatever their input; for a BIOS32 call the
// code alone does not tell, so its input words decide.
bool kbioRequestMayWrite(uint32_t code, std::span<const uint8_t> input) {
    if (code == IOCTL_KBIO_BIOS32_CALL) {
        return firmwareCallMayWrite(RequestWords(input));
    }
    return code == IOCTL_KBIO_WRITE_PORT_BYTE || code == IOCTL_KBIO_WRITE_PORT_WORD ||
           code == IOCTL_KBIO_WRITE_PORT_DWORD || code == IOCTL_KBIO_WRITE_CMOS;
}

DriverReply handleKbioRequest(Board& board, uint32_t code, std::span<const uint8_t> input,
                              uint32_t outputCapacity) {
    const Words in(input);
    switch (code) {
        case IOCTL_KBIO_GET_VERSION:
            return wordReply(kKbioDriverVersion, outputCapacity);
        case IOCTL_KBIO_READ_PORT_BYTE:
        case IOCTL_KBIO_READ_PORT_WORD:
        case IOCTL_KBIO_READ_PORT_DWORD:
            return readPort(board, in, *portWidth(code), outputCapacity);
        case IOCTL_KBIO_WRITE_PORT_BYTE:
        case IOCTL_KBIO_WRITE_PORT_WORD:
        case IOCTL_KBIO_WRITE_PORT_DWORD:
            // No output capacity is passed, as the reply to a port write carries no data.
            return writePort(board, in, *portWidth(code));
        case IOCTL_KBIO_READ_CMOS:
            return readCmos(board, in, outputCapacity);
        case IOCTL_KBIO_WRITE_CMOS:
            return writeCmos(board, in);
        case IOCTL_KBIO_PCI_CONFIG:
            return pciConfig(board, in, outputCapacity);
        case IOCTL_KBIO_READ_THERMAL:
            return sensorReading(in, outputCapacity, &SensorSource::thermal, board.readings);
        case IOCTL_KBIO_READ_FAN:
            return sensorReading(in, outputCapacity, &SensorSource::fan, board.readings);
        case IOCTL_KBIO_READ_VOLTAGE:
            return sensorReading(in, outputCapacity, &SensorSource::voltage, board.readings);
        case IOCTL_KBIO_BIOS32_FIND_SERVICE:
            return findServiceRequest(board, in, outputCapacity);
        case IOCTL_KBIO_BIOS32_CALL:
            return firmwareCallRequest(board, in, outputCapacity);
        case IOCTL_KBIO_READ_PHYSICAL:
            return readPhysicalRequest(board, in, outputCapacity);
        case IOCTL_KBIO_WRITE_PHYSICAL:
            return writePhysicalRequest(board, in);
        case IOCTL_KBIO_ALLOC_NONPAGED:
            return allocateAreaRequest(board, in, outputCapacity);
        case IOCTL_KBIO_ALLOC_NONPAGED_INIT:
            return allocateAreaWithRequest(board, in, outputCapacity);
        case IOCTL_KBIO_FREE_NONPAGED:
            return freeAreaRequest(board, in);
        case IOCTL_KBIO_READ_NONPAGED:
            // Both read codes share one handler; the flag is all that sets the two calls apart.
            return readAreaRequest(board, in, false, outputCapacity);
        case IOCTL_KBIO_READ_NONPAGED_EX:
            return readAreaRequest(board, in, true, outputCapacity);
        case IOCTL_KBIO_WRITE_NONPAGED:
            return writeAreaRequest(board, in);
        default:
            return DriverReply::failure(kStatusUnknownCode);
    }
}

}  // namespace sentrim::board
