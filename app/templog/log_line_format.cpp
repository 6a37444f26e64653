// The texts of the log's lines.
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string>

#include "temperature_log.h"

namespace sentrim::app {
namespace {

// Indexed by tm_wday, which counts from 0 for Sunday; the months below are indexed by tm_mon, 0
// for January.
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <std::size_t N>
const char* nameAt(const std::array<const char*, N>& names, int index) {
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (index < 0 || static_cast<std::size_t>(index) >= N) {
        return "???";
    }
    return names[static_cast<std::size_t>(index)];
}

}  // namespace

std::string formatLogTimeStamp(const std::tm& local) {
    // Plain decimal conversions only, so no locale setting changes the text.
    char text[80];
    // The year field counts from 1900, so 126 prints as 2026.
    const int length = std::snprintf(
        text, sizeof text, "%s %s %02d %02d:%02d:%02d %04ld", nameAt(kWeekdays, local.tm_wday),
        nameAt(kMonths, local.tm_mon), local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
        static_cast<long>(local.tm_year) + 1900L);
    if (length < 0) {
        return {};
    }
    // The result of snprintf is the length the whole text needs, even when it was cut; the limit
    // of 79 keeps the copy inside the buffer.
    return std::string(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

std::string formatLogRecord(const LogRecord& record) {
    char text[96];
    // Six 32-bit values of at most 11 characters, five spaces and CR LF make 73 characters, so a
    // record always fits.
    const int length = std::snprintf(
        text, sizeof text, "%ld %ld %ld %ld %ld %ld\r\n", static_cast<long>(record.cpuCelsius),
        static_cast<long>(record.mbCelsius), static_cast<long>(record.cpuFanRpm),
        static_cast<long>(record.caseFan1Rpm), static_cast<long>(record.caseFan2Rpm),
        static_cast<long>(record.processorHot));
    if (length < 0) {
        return {};
    }
    return std::string(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

}  // namespace sentrim::app
