// A local time broken down as a real-time clock keeps it (whole seconds), and the moment it names.
#pragma once

#include <ctime>
#include <optional>

namespace sentrim::platform {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;  // 0 to 23
    int minute = 0;
    int second = 0;
    bool operator==(const LocalTime&) const = default;
};

// The moment `time` names in the process's time zone; empty when it names none.
std::optional<std::time_t> localMoment(const LocalTime& time);

}  // namespace sentrim::platform
