#include "board_clock.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "clock_registers.h"
#include "driver_operations.h"
#include "process_state.h"

namespace sentrim::tools {

std::optional<platform::LocalTime> readBoardTime() {
    kbio::ProcessState& state = kbio::processState();
    if (!state.driver.ensure()) {
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        // One round trip for the whole clock; a reading taken while the clock was in its update
        // is taken again.
        std::optional<uint8_t> read[kClockRegisterIndexes.size()];
        kbio::readCmosBytes(state, kClockRegisterIndexes, read);
        ClockBytes bytes{};
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (!read[i]) {
                return std::nullopt;
            }
            bytes[i] = *read[i];
        }
        if (const std::optional<platform::LocalTime> time = clockTime(bytes)) {
            return time;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

std::string boardTimeText(const platform::LocalTime& time) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

std::optional<std::string> readBoardClock() {
    const std::optional<platform::LocalTime> time = readBoardTime();
    if (!time) {
        return std::nullopt;
    }
    return boardTimeText(*time);
}

}  // namespace sentrim::tools
