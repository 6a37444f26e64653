#include "kernel_error_watch.h"

#include <charconv>

#include "sysfs_files.h"

namespace sentrim::hostd {

namespace {

using formats::ErrorSource;
using sentrim::board::SensorKind;

// The library's fan number that reads a driver fan (driver fan 2 is read by none).
std::optional<uint16_t> libraryFan(uint32_t driverFan) {
    switch (driverFan) {
        case 0:
            return 0;
        case 1:
            return 2;
        case 4:
            return 4;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Whether a count rose; a count that cannot be read now keeps the last one.
bool KernelErrorWatch::rose(Count& count) {
    const std::optional<int64_t> now = count.file.readInteger();
    if (!now) {
        return false;
    }
    const bool risen = count.last && *now > *count.last;
    count.last = now;
    return risen;
}

KernelErrorWatch::KernelErrorWatch(const std::string& sysfsRoot, const HwmonSensors& sensors)
    : sensors_(sensors) {
    const std::string edac = sysfsRoot + "/devices/system/edac/mc";
    for (const std::string& name : directoryNames(edac)) {
        uint16_t number = 0;
        const char* begin = name.data() + 2;
        const char* end = name.data() + name.size();
        if (name.rfind("mc", 0) != 0 || name.size() <= 2 ||
            std::from_chars(begin, end, number).ptr != end) {
            continue;
        }
        const std::string folder = edac + "/" + name;
        controllers_.push_back({.number = number,
                                .corrected = {AttributeFile(folder + "/ce_count")},
                                .uncorrected = {AttributeFile(folder + "/ue_count")}});
    }
    for (const auto& [slot, binding] : sensors.mapping()) {
        if (!binding.channel.alarmPath.empty()) {
            alarms_.push_back({.slot = slot, .file = AttributeFile(binding.channel.alarmPath)});
        }
    }
}

std::vector<formats::ErrorEventWords> KernelErrorWatch::check() {
    std::vector<formats::ErrorEventWords> events;
    for (Controller& controller : controllers_) {
        if (rose(controller.corrected) && primed_) {
            events.push_back(formats::errorEventWords(ErrorSource::kMemory, controller.number, 0));
        }
        if (rose(controller.uncorrected) && primed_) {
            events.push_back(formats::errorEventWords(ErrorSource::kMemory, controller.number, 1));
        }
    }
    for (Alarm& alarm : alarms_) {
        const bool on = alarm.file.readInteger().value_or(0) != 0;
        const bool cameOn = on && !alarm.on && primed_;
        alarm.on = on;
        if (!cameOn) {
            continue;
        }
        const auto [kind, id] = alarm.slot;
        const int32_t value = static_cast<int32_t>(sensors_.physical(kind, id).value_or(0));
        switch (kind) {
            case SensorKind::kThermal:
                events.push_back(formats::errorEventWords(ErrorSource::kTemperature,
                                                          static_cast<uint16_t>(id), value));
                break;
            case SensorKind::kFan:
                if (const std::optional<uint16_t> fan = libraryFan(id)) {
                    events.push_back(formats::errorEventWords(ErrorSource::kFan, *fan, value));
                }
                break;
            case SensorKind::kVoltage:
                events.push_back(
                    formats::errorEventWords(ErrorSource::kRail, static_cast<uint16_t>(id), value));
                break;
        }
    }
    primed_ = true;
    return events;
}

}  // namespace sentrim::hostd
