// A record of the firmware's error log for people: its raw reading and raw limit in the units of
// the board's readings (limit_scale.h), with the same names and words the error events use.
#pragma once

#include <cstdint>
#include <string>

#include "error_log_records.h"
#include "limit_scale.h"

namespace sentrim::readings {

struct LogEntryText {
    // "fan 0 (CPU) below limit: 3000 rpm (limit 3381 rpm)", "processor hot", ...
    std::string text;
    const char* unit = "";  // "rpm", "mV", "C"; empty for a record without a reading
    ShownLimit reading;
    ShownLimit limit;
};

// `reference` is the 3.3V rail's raw reading now, which the negative rails' values depend on.
LogEntryText logEntryText(const formats::ErrorLogRecord& record, uint32_t reference);

}  // namespace sentrim::readings
