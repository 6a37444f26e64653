/*
 * Decides by control code whether a request may reach the device. A request for another device, or
 * one that is allowed, yields nullopt; otherwise the caller gets a ready failure reply to return
 * instead.
 */
#include "request_permissions.h"

#include "kbio_api.h"
#include "kbio_device.h"
#include "request_words.h"

namespace sentrim::hostd {

namespace {

constexpr uint32_t kPciWriteOperation = 2;
constexpr size_t kPciOperationWord = 6;

bool allowed(const Permissions& permissions, const sentrim::board::DeviceRequest& request) {
    switch (request.code) {
        case IOCTL_KBIO_WRITE_PORT_BYTE:
        case IOCTL_KBIO_WRITE_PORT_WORD:
        case IOCTL_KBIO_WRITE_PORT_DWORD:
            return permissions.portWrites;
        case IOCTL_KBIO_WRITE_CMOS:
            return permissions.cmosWrites;
        case IOCTL_KBIO_EMERGENCY_POWER_OFF:
            return permissions.powerOff;
        case IOCTL_KBIO_ENABLE_POWER_MANAGEMENT:
            return permissions.powerManagement;
        case IOCTL_KBIO_WRITE_PHYSICAL:
            return permissions.physicalMemoryWrites;
        case IOCTL_KBIO_PCI_CONFIG: {
            const sentrim::board::RequestWords words(request.input);
            // Writes are refused whatever the permissions say. has(7) comes first so that word 6
            // is read only when it holds.
            return !(words.has(kPciOperationWord + 1) &&
                     words[kPciOperationWord] == kPciWriteOperation);
        }
        // A code not listed above goes through, so a new request that changes the machine needs
        // its own case here.
        default:
            return true;
    }
}

}  // namespace

std::optional<sentrim::board::DriverReply> screenRequest(
    const Permissions& permissions, const std::string& device,
    const sentrim::board::DeviceRequest& request) {
    if (device != sentrim::board::KbioDevice::kName || allowed(permissions, request)) {
        return std::nullopt;
    }
    return sentrim::board::DriverReply::failure(kStatusNotPermitted);
}

}  // namespace sentrim::hostd
