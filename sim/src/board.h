// One simulated board: the device models wired together. Not thread-safe; BoardSimulator
// serialises every access.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "ata_disk.h"
#include "cmos.h"
#include "pci_bus.h"
#include "port_space.h"
#include "scenario.h"
#include "sensors.h"

namespace boardsim {

// The drives present on a fresh board.
inline constexpr unsigned kDefaultDrives = 2;

struct Board {
    Board(Scenario boardScenario, WallClock clock)
        : scenario(boardScenario),
          cmos(std::move(clock)),
          pci(PciBus::standardBoard()),
          ports(cmos, pci),
          sensors(boardScenario) {
        for (unsigned drive = 0; drive < kDefaultDrives; ++drive) {
            disks[drive].emplace(drive, scenario);
        }
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Moves the living parts of the board on (the demo scenario).
    void advance(std::chrono::milliseconds elapsed) {
        sensors.advance(elapsed);
        for (std::optional<AtaDisk>& disk : disks) {
            if (disk) {
                disk->advance(elapsed);
            }
        }
    }

    const Scenario scenario;
    Cmos cmos;
    PciBus pci;
    PortSpace ports;
    Sensors sensors;
    // Physical drives 0 to 5; empty where no disk is attached.
    std::array<std::optional<AtaDisk>, kDriveSlots> disks;
};

}  // namespace boardsim
