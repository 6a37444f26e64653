// I/O ports, CMOS memory and PCI configuration space: thin requests to the driver. Nothing here
// interprets a port, CMOS index or PCI register; that belongs to the caller.
#include <cerrno>
#include <optional>

#include "channel.h"
#include "cmos_reader.h"
#include "kbio_api.h"

namespace sentrim::kbio {

namespace {

constexpr int32_t kPortChannelUnavailable = 2;
constexpr int32_t kCmosChannelUnavailable = -1;
constexpr int32_t kReadRefused = -1;  // what a read returns when the driver refuses it
constexpr uint32_t kPciRead = 1;
constexpr uint32_t kPciWrite = 2;

bool channelOpen() {
    return Channel::instance().ensure() == kChannelOpen;
}

// width 1 selects the byte request, 2 the word request, anything else the double word.
int32_t readPort(uint32_t port, int width) {
    if (!channelOpen()) {
        return kPortChannelUnavailable;
    }
    const uint32_t code = width == 1   ? IOCTL_KBIO_READ_PORT_BYTE
                          : width == 2 ? IOCTL_KBIO_READ_PORT_WORD
                                       : IOCTL_KBIO_READ_PORT_DWORD;
    const WordReply reply = requestWords(code, {port}, true);
    return reply.ok ? static_cast<int32_t>(reply.value) : kReadRefused;
}

int32_t writePort(uint32_t port, uint32_t value, int width) {
    if (!channelOpen()) {
        return kPortChannelUnavailable;
    }
    const uint32_t code = width == 1   ? IOCTL_KBIO_WRITE_PORT_BYTE
                          : width == 2 ? IOCTL_KBIO_WRITE_PORT_WORD
                                       : IOCTL_KBIO_WRITE_PORT_DWORD;
    return requestWords(code, {port, value}, false).ok ? 1 : 0;
}

}  // namespace

std::optional<uint8_t> readCmosByte(uint32_t index) {
    const WordReply reply = requestWords(IOCTL_KBIO_READ_CMOS, {index}, true);
    return reply.ok ? std::optional<uint8_t>(static_cast<uint8_t>(reply.value)) : std::nullopt;
}

}  // namespace sentrim::kbio

using namespace sentrim::kbio;

extern "C" {

KBIO_API int32_t KBIO_IoReadByte(uint32_t port) {
    return readPort(port, 1);
}
KBIO_API int32_t KBIO_IoReadWord(uint32_t port) {
    return readPort(port, 2);
}
KBIO_API int32_t KBIO_IoReadDword(uint32_t port) {
    return readPort(port, 4);
}

KBIO_API int32_t KBIO_IoWriteByte(uint32_t port, uint32_t value) {
    return writePort(port, value, 1);
}
KBIO_API int32_t KBIO_IoWriteWord(uint32_t port, uint32_t value) {
    return writePort(port, value, 2);
}
KBIO_API int32_t KBIO_IoWriteDword(uint32_t port, uint32_t value) {
    return writePort(port, value, 4);
}

KBIO_API int32_t KBIO_IndexPortAccess(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}

KBIO_API int32_t KBIO_DumpCmosData(uint32_t index) {
    if (!channelOpen()) {
        return kCmosChannelUnavailable;
    }
    const WordReply reply = requestWords(IOCTL_KBIO_READ_CMOS, {index}, true);
    return reply.ok ? static_cast<int32_t>(reply.value) : kReadRefused;
}

KBIO_API int32_t KBIO_SetCmosData(uint32_t index, uint32_t value) {
    if (!channelOpen()) {
        return kPortChannelUnavailable;
    }
    return requestWords(IOCTL_KBIO_WRITE_CMOS, {index, value}, false).ok ? 1 : 0;
}

KBIO_API int32_t KBIO_ConfigurationPCI(uint32_t bus, uint32_t device, uint32_t function,
                                       uint32_t offset, uint32_t* value, uint32_t width,
                                       uint32_t operation) {
    if ((operation == kPciRead || operation == kPciWrite) && value == nullptr) {
        errno = EINVAL;
        return 0;
    }
    if (!channelOpen()) {
        return 0;
    }
    const uint32_t written = operation == kPciWrite ? *value : 0;
    const WordReply reply = requestWords(
        IOCTL_KBIO_PCI_CONFIG, {bus, device, function, width, offset, written, operation}, true);
    if (!reply.ok) {
        return 0;
    }
    if (operation == kPciRead) {
        *value = reply.value;
    }
    return 1;
}

}  // extern "C"
