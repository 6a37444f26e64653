// The KBIODD device entry: the simulated driver (kbio_driver.h) on the board, present unless the
// control channel took it away, keeping the CMOS in its state-file section:
//   cmos.standard <256 hex digits>    cmos.extended <256 hex digits>
//   cmos.clock-offset <signed seconds>    cmos.weekday-skew <0-6>
#pragma once

#include <optional>

#include "device_entry.h"

namespace boardsim {

// The CMOS part of the KBIODD section.
void saveCmosSection(const Cmos::Snapshot& cmos, StateSection& out);
// nullopt when a bank is missing or a value malformed.
std::optional<Cmos::Snapshot> restoreCmosSection(const StateSection& in);

class KbioDevice : public DeviceEntry {
  public:
    static constexpr const char* kName = "KBIODD";

    std::string name() const override { return kName; }
    bool present(const SimulatorState&) const override { return present_; }
    std::optional<DriverReply> dispatch(SimulatorState& state, DeviceRequest& request,
                                        const PendingRequest& pending) override;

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
