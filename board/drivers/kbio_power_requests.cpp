#include "kbio_power_requests.h"

#include "kbio_api.h"
#include "request_words.h"

namespace sentrim::board {

bool isPowerRequest(uint32_t code) {
    return code == IOCTL_KBIO_WAIT_POWER_BUTTON || code == IOCTL_KBIO_CANCEL_POWER_BUTTON ||
           code == IOCTL_KBIO_EMERGENCY_POWER_OFF || code == IOCTL_KBIO_ENABLE_POWER_MANAGEMENT;
}

std::optional<DriverReply> handlePowerRequest(BoardPower& power, uint32_t code,
                                              std::span<const uint8_t> input,
                                              const PendingRequest& pending) {
    switch (code) {
        case IOCTL_KBIO_WAIT_POWER_BUTTON:
            power.addWait(pending.connection(), pending.requestId(), [pending](int status) {
                pending.complete(status == 0 ? DriverReply{} : DriverReply::failure(status));
            });
            return std::nullopt;
        case IOCTL_KBIO_CANCEL_POWER_BUTTON:
            power.cancelWaits();
            return DriverReply{};
        case IOCTL_KBIO_EMERGENCY_POWER_OFF:
            power.switchOff(kStatusPoweredOff);
            return DriverReply{};
        case IOCTL_KBIO_ENABLE_POWER_MANAGEMENT: {
            const RequestWords in(input);
            if (!in.has(1)) {
                return DriverReply::failure(kStatusBadInput);
            }
            power.setPowerManagement(in[0]);
            return DriverReply{};
        }
        default:
            return DriverReply::failure(kStatusUnknownCode);
    }
}

}  // namespace sentrim::board
