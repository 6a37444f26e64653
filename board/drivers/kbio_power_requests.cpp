/*
 * Carries out the power requests on BoardPower. A cancel, a switch-off and the power management
 * flag are answered at once, while a wait for the button returns no reply and is completed later
 * through its PendingRequest.
 */
#include "kbio_power_requests.h"

#include "kbio_api.h"
#include "request_words.h"

namespace sentrim::board {

namespace {

// The answer of a wait for the button: the failure, nothing for a wait without room, else the
// word that says what ended it.
DriverReply buttonWaitReply(int status, BoardPower::WaitEnd end, const PendingRequest& pending) {
    if (status != 0) {
        return DriverReply::failure(status);
    }
    // Without this check wordReply() would fail the wait with kStatusOutputTooSmall; a wait that
    // offers no room succeeds with empty output instead.
    if (pending.outputCapacity() < 4) {
        return DriverReply{};
    }
    return wordReply(end == BoardPower::WaitEnd::kCancelled ? KBIO_BUTTON_WAIT_CANCELLED
                                                            : KBIO_BUTTON_WAIT_PRESSED,
                     pending.outputCapacity());
}

}  // namespace

// Names the same codes as the switch in handlePowerRequest(), so the two have to change together.
bool isPowerRequest(uint32_t code) {
    return code == IOCTL_KBIO_WAIT_POWER_BUTTON || code == IOCTL_KBIO_CANCEL_POWER_BUTTON ||
           code == IOCTL_KBIO_EMERGENCY_POWER_OFF || code == IOCTL_KBIO_ENABLE_POWER_MANAGEMENT;
}

std::optional<DriverReply> handlePowerRequest(BoardPower& power, uint32_t code,
                                              std::span<const uint8_t> input,
                                              const PendingRequest& pending) {
    switch (code) {
        case IOCTL_KBIO_WAIT_POWER_BUTTON:
            // `pending` is captured by copy because the callback can run after this function has
            // returned, when the reference may no longer be valid.
            power.addWait(pending.connection(), pending.requestId(),
                          [pending](int status, BoardPower::WaitEnd end) {
                              pending.complete(buttonWaitReply(status, end, pending));
                          });
            return std::nullopt;
        case IOCTL_KBIO_CANCEL_POWER_BUTTON:
            power.cancelWaits();
            return DriverReply{};
        case IOCTL_KBIO_EMERGENCY_POWER_OFF:
            // The status passed here is the one that pending waits fail with.
            power.switchOff(kStatusPoweredOff);
            return DriverReply{};
        case IOCTL_KBIO_ENABLE_POWER_MANAGEMENT: {
            const RequestWords in(input);
            if (!in.has(1)) {
                return DriverReply::failure(kStatusBadInput);
            }
            // The word is handed on as it came, not reduced to 0 or 1.
            power.setPowerManagement(in[0]);
            return DriverReply{};
        }
        default:
            return DriverReply::failure(kStatusUnknownCode);
    }
}

}  // namespace sentrim::board
