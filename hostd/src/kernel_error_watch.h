// The kernel's own error reports as board error events, checked every few seconds
// (HostConfig::kernelCheckInterval):
//   - each memory controller's corrected and uncorrected error counts
//     (SYSFS/devices/system/edac/mc/mcN/ce_count and ue_count): a count that rose gives one
//     memory-error event for controller N (detail value 0 corrected, 1 uncorrected);
//   - the _alarm file of each mapped hwmon channel: an alarm that came on gives one event for the
//     reading it answers (fan, rail or temperature, with the reading now).
// The first check only takes the counts and states as they stand. The files are kept open
// (AttributeFile).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error_event_words.h"
#include "hwmon_sensors.h"
#include "sysfs_files.h"

namespace sentrim::hostd {

class KernelErrorWatch {
  public:
    KernelErrorWatch(const std::string& sysfsRoot, const HwmonSensors& sensors);

    // The events since the last check.
    std::vector<formats::ErrorEventWords> check();

    size_t memoryControllers() const { return controllers_.size(); }
    size_t alarmFiles() const { return alarms_.size(); }

  private:
    struct Count {
        AttributeFile file;
        std::optional<int64_t> last{};
    };
    struct Controller {
        uint16_t number = 0;
        Count corrected;
        Count uncorrected;
    };
    struct Alarm {
        SlotKey slot{};
        AttributeFile file;
        bool on = false;
    };

    static bool rose(Count& count);

    const HwmonSensors& sensors_;
    std::vector<Controller> controllers_;
    std::vector<Alarm> alarms_;
    bool primed_ = false;
};

}  // namespace sentrim::hostd
