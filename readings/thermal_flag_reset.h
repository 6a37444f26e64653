// Clears the processor-hot flag: bit 0 of extended CMOS byte 0x85 (index port 0x72, data port
// 0x73) and, when it was set, the thermal flag register, the thermal event status and the
// thermal SMI enable behind it. Leaves everything alone when the flag is clear. It is what the
// monitor's processor-hot lamp does when clicked, and what `sentrimctl clear-hot` does on a
// machine without a desktop.
#pragma once

namespace sentrim::readings {

void resetThermalFlag();

// Whether the processor-hot flag is set: selects CMOS byte 0x85 and reads it, as the reset's
// first two steps do. False when the board's driver cannot be reached (its port reads give 2).
bool processorHotFlag();

}  // namespace sentrim::readings
