// One simulated board: the device models wired together on the board's clock. Not thread-safe;
// the simulator uses it from its event loop only.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "ata_disk.h"
#include "board_alarm_watch.h"
#include "board_clock.h"
#include "board_error_events.h"
#include "board_firmware.h"
#include "board_power.h"
#include "board_watchdog.h"
#include "cmos.h"
#include "disk_source.h"
#include "driver_areas.h"
#include "firmware_segment.h"
#include "pci_bus.h"
#include "port_space.h"
#include "scenario.h"
#include "sensors.h"

namespace boardsim {

// The drives present on a fresh board.
inline constexpr unsigned kDefaultDrives = 2;

// Where a board's data comes from. The simulated board leaves every field as it is and reads its
// own models; a board served from a machine's hardware gives its sources, and the same requests,
// firmware and alarms run over them.
struct BoardSources {
    // The sensor answers; null: the simulated sensors (Board::sensors).
    const SensorSource* sensors = nullptr;
    // The time the real-time clock in CMOS shows (before the CMOS clock offset); empty: the board
    // clock.
    WallClock realTimeClock;
    // The PCI functions; empty: the simulated board's (PciBus::standardBoard()).
    std::optional<PciBus> pci;
    // Whether the simulated drives are attached (at start and by attachDefaultDisks()).
    bool simulatedDisks = true;
    // The machine's own disks by drive slot; an empty slot has none. A slot with both a disk here
    // and a simulated one answers from this one.
    std::array<std::shared_ptr<DiskSource>, kDriveSlots> disks;
    // What a fresh firmware holds (the state file, when there is one, replaces it).
    FreshFirmware firmware = FreshFirmware::kSimulatedBoard;
};

struct Board {
    // `source` is the time the board clock runs on (see BoardClock).
    Board(Scenario boardScenario, WallClock source, BoardSources sources = {})
        : scenario(boardScenario),
          clock(std::move(source)),
          cmos(sources.realTimeClock ? std::move(sources.realTimeClock)
                                     : WallClock([this] { return clock.now(); })),
          pci(sources.pci ? std::move(*sources.pci) : PciBus::standardBoard()),
          ports(cmos, pci),
          sensors(boardScenario),
          readings(sources.sensors != nullptr ? *sources.sensors : sensors),
          firmware(segment, sources.firmware),
          watchdog(clock),
          hostDisks(std::move(sources.disks)),
          simulatedDisks_(sources.simulatedDisks),
          advancedTo_(clock.now()) {
        attachDefaultDisks();
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Moves the living parts of the board on to the clock's time and runs the timers that are
    // due. The real-time clock reads the board clock by itself.
    void catchUp() {
        const BoardClock::TimePoint now = clock.now();
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - advancedTo_);
        if (elapsed > std::chrono::milliseconds::zero()) {
            // A board that is off stands still: its readings resume where they stopped.
            if (power.on()) {
                sensors.advance(elapsed);
                for (std::optional<AtaDisk>& disk : disks) {
                    if (disk) {
                        disk->advance(elapsed);
                    }
                }
            }
            advancedTo_ += elapsed;
        }
        clock.runDueTimers();
    }

    // The drives back to a fresh board's (drives 0 and 1 with their default data; none when the
    // board has no simulated drives).
    void attachDefaultDisks() {
        for (unsigned drive = 0; drive < kDriveSlots; ++drive) {
            disks[drive].reset();
            if (simulatedDisks_ && drive < kDefaultDrives) {
                disks[drive].emplace(drive, scenario);
            }
        }
    }

    const Scenario scenario;
    BoardClock clock;
    Cmos cmos;
    PciBus pci;
    PortSpace ports;
    // The simulated sensors, which the control channel pins and moves.
    Sensors sensors;
    // What the driver answers and the firmware watches: `sensors`, or the board's own source.
    const SensorSource& readings;
    // The firmware segment F0000h-FFFFFh (read-only memory).
    FirmwareSegment segment;
    // The firmware's functions, its flash and its parameter record (non-volatile).
    BoardFirmware firmware;
    // The memory areas the driver holds for its callers; they end with the simulator.
    DriverAreas areas;
    // On or off, the power-management flag and the power-off button.
    BoardPower power;
    // The DUZI1 watchdog; its timer runs on `clock`.
    BoardWatchdog watchdog;
    // The error events the driver hands out, with the waits for them.
    BoardErrorEvents errorEvents;
    // The firmware's watch over the thresholds of its parameter record, once a second.
    BoardAlarmWatch alarmWatch{clock, readings, firmware, cmos, errorEvents};
    // Physical drives 0 to 5; empty where no disk is attached.
    std::array<std::optional<AtaDisk>, kDriveSlots> disks;
    // The machine's own disks (BoardSources::disks); they stay for the board's life.
    const std::array<std::shared_ptr<DiskSource>, kDriveSlots> hostDisks;

  private:
    const bool simulatedDisks_;
    BoardClock::TimePoint advancedTo_;
};

}  // namespace boardsim
