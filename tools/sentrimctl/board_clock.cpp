#include "board_clock.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "kbio_api.h"

namespace sentrim::tools {

namespace {

int bcd(int value, bool binary) {
    return binary ? value : (value >> 4) * 10 + (value & 15);
}

}  // namespace

std::optional<platform::LocalTime> readBoardTime() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int32_t statusA = KBIO_DumpCmosData(0x0A);
        if (statusA < 0) {
            return std::nullopt;
        }
        if ((statusA & 0x80) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const int32_t statusB = KBIO_DumpCmosData(0x0B);
        const bool binary = (statusB & 0x04) != 0;
        const bool hours24 = (statusB & 0x02) != 0;
        int hour = KBIO_DumpCmosData(0x04) & 0xFF;
        const bool pm = !hours24 && (hour & 0x80) != 0;
        hour = bcd(hour & 0x7F, binary);
        if (!hours24) {
            hour = hour % 12 + (pm ? 12 : 0);
        }
        platform::LocalTime time;
        time.year = bcd(KBIO_DumpCmosData(0x32) & 0xFF, binary) * 100 +
                    bcd(KBIO_DumpCmosData(0x09) & 0xFF, binary);
        time.month = bcd(KBIO_DumpCmosData(0x08) & 0xFF, binary);
        time.day = bcd(KBIO_DumpCmosData(0x07) & 0xFF, binary);
        time.hour = hour;
        time.minute = bcd(KBIO_DumpCmosData(0x02) & 0xFF, binary);
        time.second = bcd(KBIO_DumpCmosData(0x00) & 0xFF, binary);
        return time;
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
