// The seam between the clock service and the machine's clock: the privilege to set it and the
// setting itself. The library uses hostSystemTime(); tests hand the operation one that records
// what would be set, so that no test ever changes the machine's clock.
#pragma once

#include "sentrim/platform/local_time.h"

namespace sentrim::kbio {

// A local time, as the real-time clock keeps it; milliseconds are always 0.
using LocalTime = platform::LocalTime;

class SystemTime {
  public:
    virtual ~SystemTime() = default;
    // Makes the privilege to set the clock effective for the calling thread; false when it
    // cannot be had.
    virtual bool enablePrivilege() = 0;
    // Drops what enablePrivilege() raised on the calling thread; false when that failed.
    virtual bool disablePrivilege() = 0;
    // Sets the clock to `time`, read as local time. Whether that worked is not reported.
    virtual void setLocalTime(const LocalTime& time) = 0;
};

// The machine's clock: the privilege is CAP_SYS_TIME, already effective or raised from the
// permitted set (and dropped again by disablePrivilege()); the time is set with clock_settime.
SystemTime& hostSystemTime();

}  // namespace sentrim::kbio
