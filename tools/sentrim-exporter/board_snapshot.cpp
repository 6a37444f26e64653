#include "board_snapshot.h"

#include "api_sensor_source.h"
#include "kbio_api.h"

namespace sentrim::exporter {

namespace {

// The sensors, limits and firmware identity, read alike on both boards.
void readCommon(BoardSnapshot& snapshot, SessionHandle session, std::span<const int32_t> drives) {
    readings::ApiSensorSource source(session);
    snapshot.readings = readings::readBoard(source, 0, drives);
    snapshot.thresholds = readings::readThresholds(session);
    SystemInfoRecord record{};
    if (SNTGetSystemInfo(&record, session) == 1) {
        snapshot.firmware = readings::firmwareIdentity(record);
    }
}

bool anyReading(const BoardSnapshot& snapshot) {
    const readings::BoardReadings& r = snapshot.readings;
    if (r.cpuCelsius || r.mbCelsius || r.cpuFanRpm || r.caseFanRpm || snapshot.firmware ||
        snapshot.thresholds.anyRead()) {
        return true;
    }
    for (const auto& millivolts : r.millivolts) {
        if (millivolts) {
            return true;
        }
    }
    return false;
}

}  // namespace

BoardSnapshot readLocalBoard() {
    BoardSnapshot snapshot;
    uint32_t version[2] = {0, 0};
    if (KBIO_GetVersion(version) != 1) {
        return snapshot;
    }
    snapshot.reached = true;
    snapshot.disks = readings::enumerateDisks();
    std::vector<int32_t> drives;
    for (size_t i = 0; i < snapshot.disks.size(); ++i) {
        drives.push_back(static_cast<int32_t>(i));
    }
    readCommon(snapshot, nullptr, drives);
    for (const readings::DiskTemperature& disk : snapshot.readings.disks) {
        snapshot.disks[static_cast<size_t>(disk.drive)].celsius = disk.celsius;
    }
    return snapshot;
}

BoardSnapshot readRemoteBoard(SessionHandle session) {
    BoardSnapshot snapshot;
    snapshot.local = false;
    readCommon(snapshot, session, {});
    snapshot.reached = anyReading(snapshot);
    return snapshot;
}

}  // namespace sentrim::exporter
