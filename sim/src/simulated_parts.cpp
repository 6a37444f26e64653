#include "simulated_parts.h"

namespace sentrim::sim {

SimulatedParts::SimulatedParts(Scenario boardScenario)
    : scenario(boardScenario), sensors(boardScenario) {
    for (unsigned drive = 0; drive < board::kDriveSlots; ++drive) {
        slots_[drive].disk_ = &disks[drive];
    }
    attachDefaultDisks();
}

board::BoardSources SimulatedParts::sources() {
    board::BoardSources sources;
    sources.sensors = &sensors;
    sources.instantDisks = this;
    sources.advance = [this](std::chrono::milliseconds elapsed) { advance(elapsed); };
    return sources;
}

void SimulatedParts::advance(std::chrono::milliseconds elapsed) {
    sensors.advance(elapsed);
    for (std::optional<AtaDisk>& disk : disks) {
        if (disk) {
            disk->advance(elapsed);
        }
    }
}

void SimulatedParts::attachDefaultDisks() {
    for (unsigned drive = 0; drive < board::kDriveSlots; ++drive) {
        disks[drive].reset();
        if (drive < kDefaultDrives) {
            disks[drive].emplace(drive, scenario);
        }
    }
}

board::DiskSource* SimulatedParts::disk(unsigned drive) {
    return drive < board::kDriveSlots && disks[drive] ? &slots_[drive] : nullptr;
}

}  // namespace sentrim::sim
