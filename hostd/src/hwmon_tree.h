// The machine's sensor chips as the kernel's hwmon interface lays them out under
// SYSFS/class/hwmon/hwmonN: a `name` file with the driver's name and, per channel, files named
// <type><number>_<item>: temp1_input (millidegrees Celsius), fan1_input (rpm), in0_input
// (millivolts), with an optional _label and _alarm. Older drivers keep the files in
// hwmonN/device instead. Only the layout is read here; values are read when asked for.
#pragma once

#include <string>
#include <vector>

namespace sentrim::hostd {

enum class ChannelType { kTemperature, kFan, kVoltage };

// "temp", "fan" or "in", as in the file names.
const char* channelPrefix(ChannelType type);

struct HwmonChannel {
    ChannelType type = ChannelType::kTemperature;
    unsigned number = 0;
    std::string label{};      // empty when the driver gives none
    std::string inputPath{};  // the _input file
    std::string alarmPath{};  // the _alarm file, empty when there is none

    // "temp1", "fan2", "in0".
    std::string name() const;
};

struct HwmonChip {
    std::string id;                      // "hwmon3"
    std::string name;                    // the driver's name, such as "coretemp"
    std::vector<HwmonChannel> channels;  // by type, then number
};

// Every chip under `sysfsRoot`/class/hwmon, in the order of their numbers; empty when there is
// none. A chip without a readable name is kept with the name "?".
std::vector<HwmonChip> scanHwmon(const std::string& sysfsRoot);

}  // namespace sentrim::hostd
