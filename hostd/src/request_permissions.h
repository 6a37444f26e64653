// The KBIODD requests that would change the machine, refused unless the configuration allows
// each kind: port writes, CMOS writes, the emergency power-off, power management and physical
// memory writes. A PCI configuration write is always refused: the functions are read from sysfs.
// Everything else (readings, the firmware's functions in software, its memory areas, the waits)
// goes through.
#pragma once

#include <cerrno>
#include <optional>
#include <string>

#include "device_entry.h"
#include "driver_reply.h"

namespace sentrim::hostd {

// The status of a refused request: the caller sees EPERM.
inline constexpr int kStatusNotPermitted = EPERM;

struct Permissions {
    bool portWrites = false;
    bool cmosWrites = false;
    bool powerOff = false;
    bool powerManagement = false;
    bool physicalMemoryWrites = false;
};

// A refusal for `request` on `device`, or nullopt when it may go through.
std::optional<sentrim::board::DriverReply> screenRequest(
    const Permissions& permissions, const std::string& device,
    const sentrim::board::DeviceRequest& request);

}  // namespace sentrim::hostd
