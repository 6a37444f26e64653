/*
 * Takes one snapshot of a board through a SensorSource: fans, voltages, temperatures, then the
 * given drives in their order. A failed reading does not stop the ones after it.
 */
#include "board_readings.h"

#include "sentrim/snt/thermal_word.h"

namespace sentrim::readings {

namespace {

std::optional<int32_t> readFan(SensorSource& source, int32_t fan) {
    int32_t speed = 0;
    int32_t status = 0;
    const int32_t result = source.fanSpeed(fan, &speed, &status);
    return fanRpm(result, speed, status);
}

DiskTemperature readDisk(SensorSource& source, int32_t drive) {
    DiskTemperature disk;
    disk.drive = drive;
    // A nonzero result means success; otherwise celsius keeps its initial value.
    if (source.smartAttribute(drive, kTemperatureAttribute, disk.entry) != 0) {
        disk.celsius = disk.entry[kTemperatureByte];
    }
    return disk;
}

}  // namespace

std::optional<int32_t> fanRpm(int32_t result, int32_t speed, int32_t status) {
    if (result == 0) {
        return std::nullopt;
    }
    // Empty means that the call failed, 0 that it worked with a status other than 1: (1, 1200, 1)
    // gives 1200, (1, 1200, 0) gives 0 and (0, 1200, 1) gives nothing.
    return status == 1 ? speed : 0;
}

BoardReadings readBoard(SensorSource& source, int32_t thermalState,
                        std::span<const int32_t> drives) {
    BoardReadings readings;
    // Must come before the processor's thermal call, which is handed this field's address and may
    // replace the value.
    readings.thermalState = thermalState;
    readings.cpuFanRpm = readFan(source, kProcessorFan);
    readings.caseFanRpm = readFan(source, kCaseFan);
    for (size_t i = 0; i < kPanelRails.size(); ++i) {
        int32_t millivolts = 0;
        if (source.voltage(kPanelRails[i].selector, &millivolts) != 0) {
            readings.millivolts[i] = millivolts;
        }
    }
    readings.cpuResult = source.thermal(kProcessorSensor, &readings.thermalState);
    readings.mbResult = source.thermal(kBoardSensor, nullptr);
    readings.cpuCelsius = snt::thermalCelsius(readings.cpuResult);
    readings.mbCelsius = snt::thermalCelsius(readings.mbResult);
    readings.disks.reserve(drives.size());
    for (const int32_t drive : drives) {
        readings.disks.push_back(readDisk(source, drive));
    }
    return readings;
}

}  // namespace sentrim::readings
