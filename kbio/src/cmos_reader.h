// Reading one CMOS byte from inside the library, for the operations that need a CMOS value on the
// way (the processor temperature's flag and offset, the clock).
#pragma once

#include <cstdint>
#include <optional>

namespace sentrim::kbio {

// The byte at `index` (0x80 and above: the extended bank) on the open channel; nullopt when the
// driver refuses the request.
std::optional<uint8_t> readCmosByte(uint32_t index);

}  // namespace sentrim::kbio
