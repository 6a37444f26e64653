// The firmware's version and date as the system information record holds them.
#pragma once

#include <string>

#include "snt_api.h"

namespace sentrim::readings {

struct FirmwareIdentity {
    std::string version;  // "major.minor[revision letter]", e.g. "1.05A"
    std::string date;     // "YYYY-MM-DD"
};

// The version text (up to its first zero byte, any byte that is not printable ASCII shown as
// '?') and the date of `record`.
FirmwareIdentity firmwareIdentity(const SystemInfoRecord& record);

}  // namespace sentrim::readings
