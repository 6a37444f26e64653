// What a simulated board reads: its sensors and the disks in its drive slots, living on one
// scenario. The board (board.h) reads them through the sources this gives, on its own thread.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "ata_disk.h"
#include "board.h"
#include "scenario.h"
#include "sensors.h"

namespace sentrim::sim {

// The drives present on a fresh simulated board.
inline constexpr unsigned kDefaultDrives = 2;

class SimulatedParts : public board::InstantDisks {
  public:
    explicit SimulatedParts(Scenario boardScenario);
    SimulatedParts(const SimulatedParts&) = delete;
    SimulatedParts& operator=(const SimulatedParts&) = delete;

    // The sources a board reads these parts through; the parts must outlive the board.
    board::BoardSources sources();

    // Moves the sensors and the disks on by `elapsed` of board time.
    void advance(std::chrono::milliseconds elapsed);
    // The drives back to a fresh board's: drives 0 and 1 with their default data.
    void attachDefaultDisks();

    board::DiskSource* disk(unsigned drive) override;

    const Scenario scenario;
    // The sensors, which the control channel pins and moves.
    Sensors sensors;
    // Physical drives 0 to 5; empty where no disk is attached.
    std::array<std::optional<AtaDisk>, board::kDriveSlots> disks;

  private:
    // A simulated disk as the source of its drive's answers: the disk its slot holds when asked
    // (the board asks only while the slot holds one).
    class Slot : public board::DiskSource {
      public:
        bool answersVersion() const override { return (*disk_)->answersVersion(); }
        std::optional<board::AtaSector> identifySector() override {
            return (*disk_)->answersIdentify() ? std::optional((*disk_)->identifySector())
                                               : std::nullopt;
        }
        std::optional<board::AtaSector> smartSector() override { return (*disk_)->smartSector(); }
        bool enableSmart() override { return true; }

      private:
        friend class SimulatedParts;
        const std::optional<AtaDisk>* disk_ = nullptr;
    };

    std::array<Slot, board::kDriveSlots> slots_;
};

}  // namespace sentrim::sim
