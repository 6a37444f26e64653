// Clears the processor-hot flag: bit 0 of extended CMOS byte 0x85 (index port 0x72, data port
// 0x73) and, when it was set, the thermal flag register, the thermal event status and the
// thermal SMI enable behind it. Leaves everything alone when the flag is clear.
#pragma once

namespace sentrim::app {

void resetThermalFlag();

}  // namespace sentrim::app
