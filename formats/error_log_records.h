// The firmware's error log: a run of 16-byte records from the start of one 64 KiB flash block
// (block 11), ended by the first record whose kind byte is 0xFF, so an erased block (all 0xFF) is
// the empty log. Pure: no I/O.
//
//   offset  field
//   0       kind: 1 fan below its limit, 2 rail outside its limits, 3 temperature over its
//           limit, 4 processor hot (the numbers of the error events' sources,
//           error_event_words.h)
//   1       0
//   2-3     source, LE16: the fan number, the voltage selector or the thermal sensor (0 main
//           board, 1 processor); 1 for kind 4
//   4-7     the time of the event, LE32 seconds since 1970 (UTC, board clock)
//   8-11    the raw reading that raised it, LE32 (degrees Celsius for temperatures)
//   12-15   the raw limit it passed, LE32 (0 for kind 4)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sentrim::formats {

inline constexpr size_t kErrorLogRecordSize = 16;
inline constexpr size_t kErrorLogSize = 65536;
inline constexpr size_t kErrorLogCapacity = kErrorLogSize / kErrorLogRecordSize;
// The kind byte of an erased record, which ends the log.
inline constexpr uint8_t kErasedRecordKind = 0xFF;

struct ErrorLogRecord {
    uint8_t kind = 0;
    uint16_t source = 0;
    uint32_t time = 0;
    uint32_t reading = 0;
    uint32_t limit = 0;
    bool operator==(const ErrorLogRecord&) const = default;
};

// The record's 16 bytes (byte 1 is 0).
std::array<uint8_t, kErrorLogRecordSize> encodeErrorLogRecord(const ErrorLogRecord& record);

// The records of a log, in order: from the start of `log` up to the first erased record or the
// last whole record the bytes hold; a shorter tail is not a record.
std::vector<ErrorLogRecord> decodeErrorLog(std::span<const uint8_t> log);

// How many records the log holds (where the next one goes), counted as decodeErrorLog counts.
size_t errorLogRecordCount(std::span<const uint8_t> log);

}  // namespace sentrim::formats
