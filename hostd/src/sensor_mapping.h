// Which hwmon channel answers each of the board's sensor readings. The readings are the driver's:
// the two temperatures, the driver fans 0, 1, 2 and 4 (3 is the board's empty header) and the
// twelve voltage selectors. Each has a key for the configuration file.
//
// The automatic mapping picks, by driver name and label:
//   processor temperature  coretemp "Package id 0"; k10temp and zenpower "Tdie", else "Tctl";
//                          else the first temperature of cpu_thermal or another processor chip
//   board temperature      a board chip's "SYSTIN" or "System" temperature, else its temp1;
//                          else acpitz's temp1
//   fans                   a board chip's (else any chip's) fans: the processor fan is the one
//                          labelled CPU, else fan1; the case fan the one labelled SYS, System,
//                          Case or Chassis, else the next; fan-2 and fan-4 the next ones left
//   rails                  a board chip's voltages by label: Vcore / CPU Vcore (CPU core),
//                          +12V, +5V, +3.3V / 3VCC, 3VSB (standby 3.3V), VBAT / Vbat (battery),
//                          +2.5V; the negative rails and the second 5V and 3.3V are left out
// Board chips are the Super-I/O drivers: nct6775 / nct6683 / nct6687 / nct67xx, it87 (it86xx,
// it87xx), f71882fg family (f71858fg, f71862fg, f71869, f71882fg, f71889fg, f8000 ...),
// w83627ehf / w83627hf / w83795, asus-ec-sensors, dell_smm, thinkpad.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hwmon_tree.h"
#include "sensor_source.h"

namespace sentrim::hostd {

struct ReadingSlot {
    sentrim::board::SensorKind kind;
    uint32_t id;              // sensor, driver fan or selector
    const char* key;          // in the configuration file
    const char* description;  // for --list
};

// Every reading the daemon can answer, in --list order.
const std::vector<ReadingSlot>& readingSlots();
const ReadingSlot* findSlot(const std::string& key);

struct ChannelBinding {
    std::string chipId{};    // "hwmon2"
    std::string chipName{};  // "nct6775"
    HwmonChannel channel{};
    // The channel's value is multiplied by this (a rail behind a divider the driver does not
    // scale, such as +12V on a board chip's in1).
    double multiplier = 1.0;
    bool configured = false;  // from the configuration file, not the automatic mapping
};

using SlotKey = std::pair<sentrim::board::SensorKind, uint32_t>;
// A reading without an entry has no channel: its request fails.
using SensorMapping = std::map<SlotKey, ChannelBinding>;

SensorMapping automaticMapping(const std::vector<HwmonChip>& chips);

// The channel a configuration names: "CHIP/CHANNEL", where CHIP is a driver name (its first chip)
// or a chip id ("hwmon2") and CHANNEL a channel name ("temp1", "in0") or its label. The channel
// must be of the slot's type. Empty with `error` set when there is no such channel.
std::optional<ChannelBinding> findChannel(const std::vector<HwmonChip>& chips,
                                          const ReadingSlot& slot, const std::string& choice,
                                          std::string& error);

// The hwmon channel type that answers a sensor request kind.
ChannelType channelTypeFor(sentrim::board::SensorKind kind);

}  // namespace sentrim::hostd
