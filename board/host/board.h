// One board: its devices and firmware wired together on the board's clock, reading its sensors
// and disks from the inputs it is given (a simulation's models or a machine's own hardware). Not
// thread-safe; the board server uses it from its event loop only.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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
#include "sensor_source.h"

namespace sentrim::board {

// Disks whose answers are at hand at once (models in memory), asked on the board's own thread.
class InstantDisks {
  public:
    virtual ~InstantDisks() = default;
    // The disk in drive slot `drive` (0 to kDriveSlots - 1); null when the slot is empty.
    virtual DiskSource* disk(unsigned drive) = 0;
};

// Where a board's data comes from. Every source outlives the board.
struct BoardSources {
    // The sensor answers; required.
    const SensorSource* sensors = nullptr;
    // The time the real-time clock in CMOS shows (before the CMOS clock offset); empty: the board
    // clock.
    WallClock realTimeClock;
    // The PCI functions; empty: the reference board's (PciBus::standardBoard()).
    std::optional<PciBus> pci;
    // Disks that answer at once, asked on the board's thread; null: none.
    InstantDisks* instantDisks = nullptr;
    // Disks whose answers take time (a machine's own), asked on a worker thread each, by drive
    // slot; an empty slot has none. A slot with a disk here and an instant one answers from this
    // one.
    std::array<std::shared_ptr<DiskSource>, kDriveSlots> disks;
    // Moves the sources' own living parts on by a step of board time; called only while the
    // board is on. Empty: nothing lives.
    std::function<void(std::chrono::milliseconds)> advance;
    // What a fresh firmware holds (the state file, when there is one, replaces it).
    FreshFirmware firmware = FreshFirmware::kReferenceBoard;
};

struct Board {
    // `source` is the time the board clock runs on (see BoardClock).
    Board(WallClock source, BoardSources sources)
        : clock(std::move(source)),
          cmos(sources.realTimeClock ? std::move(sources.realTimeClock)
                                     : WallClock([this] { return clock.now(); })),
          pci(sources.pci ? std::move(*sources.pci) : PciBus::standardBoard()),
          ports(cmos, pci),
          readings(*sources.sensors),
          firmware(segment, sources.firmware),
          watchdog(clock),
          instantDisks(sources.instantDisks),
          hostDisks(std::move(sources.disks)),
          advance_(std::move(sources.advance)),
          advancedTo_(clock.now()) {}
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
            if (power.on() && advance_) {
                advance_(elapsed);
            }
            advancedTo_ += elapsed;
        }
        clock.runDueTimers();
    }

    // Whether drive slot `drive` holds a disk, of either kind.
    bool hasDisk(unsigned drive) const {
        return hostDisks.at(drive) != nullptr ||
               (instantDisks != nullptr && instantDisks->disk(drive) != nullptr);
    }

    BoardClock clock;
    Cmos cmos;
    PciBus pci;
    PortSpace ports;
    // What the driver answers and the firmware watches.
    const SensorSource& readings;
    // The firmware segment F0000h-FFFFFh (read-only memory).
    FirmwareSegment segment;
    // The firmware's functions, its flash and its parameter record (non-volatile).
    BoardFirmware firmware;
    // The memory areas the driver holds for its callers; they end with the board.
    DriverAreas areas;
    // On or off, the power-management flag and the power-off button.
    BoardPower power;
    // The DUZI1 watchdog; its timer runs on `clock`.
    BoardWatchdog watchdog;
    // The error events the driver hands out, with the waits for them; stamped with board time.
    BoardErrorEvents errorEvents{[this] { return clock.now(); }};
    // The firmware's watch over the thresholds of its parameter record, once a second.
    BoardAlarmWatch alarmWatch{clock, readings, firmware, cmos, errorEvents};
    // The disks that answer at once (BoardSources::instantDisks); null: none.
    InstantDisks* const instantDisks;
    // The disks that answer on a worker (BoardSources::disks); they stay for the board's life.
    const std::array<std::shared_ptr<DiskSource>, kDriveSlots> hostDisks;

  private:
    const std::function<void(std::chrono::milliseconds)> advance_;
    BoardClock::TimePoint advancedTo_;
};

}  // namespace sentrim::board
