/*
 * Turns the fields of a local time into a time_t through mktime(), which decides itself whether
 * daylight saving applies; a result of -1 comes back as nullopt.
 */
#include "sentrim/platform/local_time.h"

namespace sentrim::platform {

std::optional<std::time_t> localMoment(const LocalTime& time) {
    std::tm local{};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1;
    const std::time_t moment = std::mktime(&local);
    if (moment == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return moment;
}

}  // namespace sentrim::platform
