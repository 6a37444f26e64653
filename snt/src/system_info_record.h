// The SystemInfoRecord as it is built from the firmware's parameter record. Pure, no I/O.
#pragma once

#include <cstdint>
#include <string>

#include "kbio_api.h"
#include "snt_api.h"

namespace sentrim::snt {

// The value of a number kept as BCD digits, `digits` nibbles from the lowest up, each weighted
// by its power of ten. A nibble above 9 counts as it is (0x200A gives 2010).
uint32_t bcdValue(uint32_t bcd, int digits);

// The firmware version as text: major and minor byte in lower-case hexadecimal, the minor with
// at least two digits, and a revision byte 0x0A to 0x0F as its upper-case letter ("1.05A").
// Any other revision byte adds nothing.
std::string firmwareVersionText(uint32_t versionWord);

// Every field of `info`, from `record`.
void fillSystemInfo(const BiosParameterRecord& record, SystemInfoRecord& info);

}  // namespace sentrim::snt
