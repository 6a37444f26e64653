/*
 * Keeps the watchdog time as a registry value, read and stored without the driver. The two power
 * requests take the other path: each first makes sure the driver channel is open, then sends its
 * words. One shared helper turns their replies into answers, so both report success as 1.
 */
#include "watchdog_power.h"

#include <cerrno>

#include "kbio_api.h"
#include "sentrim/platform/registry.h"

namespace sentrim::kbio {

namespace {

constexpr int32_t kMissing = -1;
constexpr int32_t kUnreadable = 0;

Answer sent(const WordReply& reply) {
    return reply.ok ? Answer::done(1) : Answer::refused(reply.error);
}

}  // namespace

Answer watchDogTime(int32_t operation, uint32_t value) {
    const platform::Registry registry;
    // Runs before the operation is looked at, so an unknown operation is also refused when the key
    // cannot be created.
    if (!registry.createKey(KBIO_SETTINGS_KEY)) {
        return Answer::refused(EACCES);
    }
    switch (operation) {
        case KBIO_WATCHDOG_TIME_READ: {
            if (!registry.valueExists(KBIO_SETTINGS_KEY, KBIO_WATCHDOG_TIME_VALUE)) {
                return Answer::done(kMissing);
            }
            const std::optional<uint32_t> stored =
                registry.readDword(KBIO_SETTINGS_KEY, KBIO_WATCHDOG_TIME_VALUE);
            return Answer::done(stored ? static_cast<int32_t>(*stored) : kUnreadable);
        }
        case KBIO_WATCHDOG_TIME_WRITE:
            // The value is handed back whether or not it could be stored.
            registry.writeDword(KBIO_SETTINGS_KEY, KBIO_WATCHDOG_TIME_VALUE, value);
            return Answer::done(static_cast<int32_t>(value));
        default:
            return Answer::done(-1);
    }
}

Answer emergencyPowerOff(ProcessState& state) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    return sent(sendWords(state.driver, IOCTL_KBIO_EMERGENCY_POWER_OFF, {}));
}

Answer enablePowerManagement(ProcessState& state, int32_t flag) {
    if (!state.driver.ensure()) {
        // ensure() leaves its reason in errno, which must be taken before another call can
        // overwrite it.
        return Answer::unavailable(errno);
    }
    return sent(
        sendWords(state.driver, IOCTL_KBIO_ENABLE_POWER_MANAGEMENT, {static_cast<uint32_t>(flag)}));
}

}  // namespace sentrim::kbio
