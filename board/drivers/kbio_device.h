// The KBIODD device entry: the driver (kbio_driver.h) on the board, present unless the
// control channel took it away, keeping the CMOS and the firmware's non-volatile parts in its
// state-file section:
//   cmos.standard <256 hex digits>    cmos.extended <256 hex digits>
//   cmos.clock-offset <signed seconds>    cmos.weekday-skew <0-6>
//   firmware.parameters <3952 hex digits>    firmware.power-on <the power-on table, hex>
//   flash.block.N <hex digits>   only for a block that differs from a fresh board's, up to its
//                                last byte that is not 0xFF (the rest of the block is 0xFF)
// A section without the firmware keys (written before the firmware was kept) gives the fresh
// board's flash and record.
#pragma once

#include <optional>

#include "device_entry.h"

namespace sentrim::board {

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
    bool present(const BoardServerState&) const override { return present_; }
    std::optional<DriverReply> dispatch(BoardServerState& state, DeviceRequest& request,
                                        const PendingRequest& pending) override;
    void cancel(BoardServerState& state, const PendingRequest& pending) override;

    std::string stateSection() const override { return kName; }
    bool requestMayWrite(const DeviceRequest& request) const override;
    std::string keptStateMark(const BoardServerState& state) const override;
    void saveState(const BoardServerState& state, StateSection& out) const override;
    bool restoreState(BoardServerState& state, const StateSection& in, std::string& error) override;
    void reset(BoardServerState& state) override;

    // The control channel's "driver absent" and "driver present".
    void setPresent(bool present) { present_ = present; }

  private:
    bool present_ = true;
};

}  // namespace sentrim::board
