// One scrape's worth of a board's readings: the sensors as the monitor reads them, the local
// disks, every alarm limit and the firmware's identity, through libsnt.so (and libkbio.so for
// the local board's driver and disks).
#pragma once

#include <optional>
#include <vector>

#include "board_readings.h"
#include "board_thresholds.h"
#include "disk_list.h"
#include "firmware_identity.h"
#include "snt_api.h"

namespace sentrim::exporter {

struct BoardSnapshot {
    // False when the board could not be reached: nothing else was read.
    bool reached = false;
    // The thermal state and the disks are read only on the local board: they do not travel
    // over a session.
    bool local = true;
    readings::BoardReadings readings;
    std::vector<readings::DiskReading> disks;
    readings::BoardThresholds thresholds;
    std::optional<readings::FirmwareIdentity> firmware;
};

// The local board: reached when its driver answers; its disks are listed afresh each time.
BoardSnapshot readLocalBoard();

// The board an open session reaches: reached when at least one request was answered.
BoardSnapshot readRemoteBoard(SessionHandle session);

}  // namespace sentrim::exporter
