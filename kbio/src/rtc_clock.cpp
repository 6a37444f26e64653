#include "rtc_clock.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "bcd.h"
#include "driver_operations.h"

namespace sentrim::kbio {

namespace {

constexpr uint32_t kStatusA = 0x0A;
constexpr uint8_t kUpdateInProgress = 0x80;

// The clock registers in the order they are read.
constexpr uint32_t kSeconds = 0x00;
constexpr uint32_t kMinutes = 0x02;
constexpr uint32_t kHours = 0x04;
constexpr uint32_t kDay = 0x07;
constexpr uint32_t kMonth = 0x08;
constexpr uint32_t kYear = 0x09;
constexpr uint32_t kCentury = 0x32;

// True once status register A shows no update in progress; false (with `error`) when a read
// fails or the wait runs out.
bool awaitUpdateEnd(ProcessState& state, int& error) {
    const auto deadline = std::chrono::steady_clock::now() + kRtcUpdateWait;
    for (;;) {
        const std::optional<uint8_t> status = readCmosByte(state, kStatusA);
        if (!status) {
            error = EIO;
            return false;
        }
        if ((*status & kUpdateInProgress) == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = ETIMEDOUT;
            return false;
        }
    }
}

}  // namespace

Answer adjustSystemTime(ProcessState& state, SystemTime& clock) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    int error = 0;
    if (!awaitUpdateEnd(state, error)) {
        return Answer::refused(error);
    }
    // The registers go to the driver together, in their order: one round trip for all.
    const uint32_t indexes[] = {kSeconds, kMinutes, kHours, kDay, kMonth, kYear, kCentury};
    std::optional<uint8_t> bytes[std::size(indexes)];
    readCmosBytes(state, indexes, bytes);
    uint32_t decoded[std::size(indexes)] = {};
    for (size_t i = 0; i < std::size(indexes); ++i) {
        if (!bytes[i]) {
            return Answer::refused(EIO);
        }
        decoded[i] = fromBcd(*bytes[i]);
    }
    const LocalTime time{static_cast<int>(decoded[6] * 100 + decoded[5]),
                         static_cast<int>(decoded[4]),
                         static_cast<int>(decoded[3]),
                         static_cast<int>(decoded[2]),
                         static_cast<int>(decoded[1]),
                         static_cast<int>(decoded[0])};
    if (!clock.enablePrivilege()) {
        return Answer::refused(EPERM);
    }
    clock.setLocalTime(time);
    return Answer::done(clock.disablePrivilege() ? 1 : 0);
}

}  // namespace sentrim::kbio
