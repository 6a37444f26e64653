// The KBIODD device entry: the simulated driver (kbio_driver.h) on the board, present unless the
// control channel took it away, keeping the CMOS and the firmware's non-volatile parts in its
// state-file section:
//   cmos.standard <256 hex digits>    cmos.extended <256 hex digits>
//   cmos.clock-offset <signed seconds>    cmos.weekday-skew <0-6>
//   firmware.parameters <3952 hex digits>
//   flash.block.N <hex digits>   only for a block that differs from a fresh board's, up to its
//                                last byte that is not 0xFF (the rest of the block is 0xFF)
// A section without the firmware keys (written before the firmware was kept) gives the fresh
// board's flash and record.
#pragma once

#include <optional>

#include "device_entry.h"

namespace boardsim {

// The CMOS part of the KBIODD section.
void saveCmosSection(const Cmos::Snapshot& cmos, StateSection& out);
// nullopt when a bank is missing or a value malformed.
std::optional<Cmos::Snapshot> restoreCmosSection(const StateSection& in);

// The firmware part of the KBIODD section.
void saveFirmwareSection(const BoardFirmware& firmware, StateSection& out);
// False (and `firmware` unchanged) when a flash block or the record is malformed.
bool restoreFirmwareSection(const StateSection& in, BoardFirmware& firmware);

class KbioDevice : public DeviceEntry {
  public:
    static constexpr const char* kName = "KBIODD";

    std::string name() const override { return kName; }
    bool present(const SimulatorState&) const override { return present_; }
    std::optional<DriverReply> dispatch(SimulatorState& state, DeviceRequest& request,
                                        const PendingRequest& pending) override;
    void cancel(SimulatorState& state, const PendingRequest& pending) override;

    std::string stateSection() const override { return kName; }
    bool requestMayWrite(uint32_t code) const override;
    void saveState(const SimulatorState& state, StateSection& out) const override;
    bool restoreState(SimulatorState& state, const StateSection& in, std::string& error) override;
    void reset(SimulatorState& state) override;

    // The control channel's "driver absent" and "driver present".
    void setPresent(bool present) { present_ = present; }

  private:
    bool present_ = true;
};

}  // namespace boardsim
