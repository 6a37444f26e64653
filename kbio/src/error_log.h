// The firmware's error log: 65536 bytes, kept in flash block 11 or taken from a firmware image
// file, where it sits at byte offset 65536.
#pragma once

#include <cstdint>
#include <span>

#include "operation_answer.h"
#include "process_state.h"

namespace sentrim::kbio {

// Fills `log` (65536 bytes) from the image file named by the zero-terminated name at its start,
// or from flash block 11 when its first word is 0. The name is looked for only within the 65536
// bytes. On failure `log` is left as it was.
Answer readErrorLog(ProcessState& state, std::span<uint8_t, KBIO_ERROR_LOG_SIZE> log);

}  // namespace sentrim::kbio
