/*
 * Builds two closures: one opens the clock device, reads it once and closes it on each call; the
 * other turns that reading into a system_clock time, or gives the current system time when there
 * is none.
 */
#include "real_time_clock.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <unistd.h>

#include <chrono>

#include "device_ioctl.h"

namespace sentrim::hostd {

RtcReader deviceRtcReader(std::string devicePath) {
    return [path = std::move(devicePath)]() -> std::optional<std::tm> {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return std::nullopt;
        }
        rtc_time time{};
        const int result = uninterruptedIoctl(fd, RTC_RD_TIME, &time);
        ::close(fd);
        if (result != 0) {
            return std::nullopt;
        }
        // Both structures count months from 0 and years from 1900, so the fields copy over
        // unchanged.
        std::tm fields{};
        fields.tm_sec = time.tm_sec;
        fields.tm_min = time.tm_min;
        fields.tm_hour = time.tm_hour;
        fields.tm_mday = time.tm_mday;
        fields.tm_mon = time.tm_mon;
        fields.tm_year = time.tm_year;
        return fields;
    };
}

sentrim::board::WallClock realTimeClock(RtcReader reader) {
    return [reader = std::move(reader)] {
        if (std::optional<std::tm> fields = reader()) {
            // timegm() reads the fields as UTC whatever the local time zone; its -1 for failure
            // leads to the system clock.
            const time_t seconds = ::timegm(&*fields);
            if (seconds != static_cast<time_t>(-1)) {
                return std::chrono::system_clock::from_time_t(seconds);
            }
        }
        return std::chrono::system_clock::now();
    };
}

}  // namespace sentrim::hostd
