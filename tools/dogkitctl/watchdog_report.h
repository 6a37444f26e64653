// What dogkitctl shows of the watchdog: the driver's status words decoded into named lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sentrim::tools {

// Everything `dogkitctl status` reads from the device.
struct WatchdogReport {
    uint32_t driverVersion = 0;
    uint32_t libraryVersion = 0;
    uint16_t configuration = 0;  // status1: running, locked, output, mode, prescaler, routing, irq
    uint16_t stage = 0;          // status2: 0 stopped, 1 stage one, 2 stage two
    uint32_t flags = 0;          // status3: stage-one status, time-out status, buzzer
    uint32_t downCount = 0;
    uint32_t preload1 = 0;
    uint32_t preload2 = 0;
    int32_t stageOneStatus = -1;  // -1 when it could not be read
    int32_t timeOutStatus = -1;
};

// "1.0" for 0x00010000: the major version in the high 16 bits, the minor in the low.
std::string versionText(uint32_t version);

// One "NAME  VALUE" line per item, names padded to one column.
std::vector<std::string> reportLines(const WatchdogReport& report);

}  // namespace sentrim::tools
