// The firmware's parameter record: read and written whole through the shared transfer area by
// the firmware functions of "SAR$", and the initialisation that erases the error log and clears
// the record's status words.
#pragma once

#include <cstdint>
#include <span>

#include "operation_answer.h"
#include "process_state.h"

namespace sentrim::kbio {

inline constexpr size_t kParameterRecordSize = 1976;
using ParameterRecordBytes = std::span<uint8_t, kParameterRecordSize>;

// The record's checksum: the exclusive-or of its 32-bit little-endian words from offset 24 to
// the end, plus 1 (modulo 2^32). The first 24 bytes, the checksum word among them, do not count.
uint32_t parameterChecksum(std::span<const uint8_t, kParameterRecordSize> record);

// Reads the record into `record`, which stays untouched unless done (value 1).
Answer readParameters(ProcessState& state, ParameterRecordBytes record);

// Stores the checksum into `record` (once the transfer area is had) and writes it; done with 1
// when the firmware took it.
Answer writeParameters(ProcessState& state, ParameterRecordBytes record);

// Erases the error log (flash block 11), then reads the record, clears its three status words
// and writes it back, all under one firmware session.
Answer initialiseParameters(ProcessState& state);

}  // namespace sentrim::kbio
