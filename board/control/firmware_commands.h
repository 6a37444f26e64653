// The control commands of the firmware and the driver's areas:
//   firmware status FUNCTION STATUS once|always   the firmware function answers STATUS (non-zero)
//                                                  in word 7 without running, once or until off
//   firmware status FUNCTION off                  runs normally again
//   firmware areas                                one line per driver-held area, in address
//                                                  order: "handle=H address=A size=N" (hex)
//   firmware flash read BLOCK                     the block's 65536 bytes in hex, 64 a line
//   firmware flash write BLOCK OFFSET HEX         bytes into the block from OFFSET
//   firmware flash erase BLOCK                    the whole block 0xFF
//   firmware parameters read                      the record's 1976 bytes in hex, 64 a line
//   firmware parameters write OFFSET HEX          bytes into the record, taken as they are (the
//                                                  checksum too, so a test can spoil it)
//   firmware parameters fields                    "NAME VALUE" per named field (parameter_fields.h)
//   firmware parameters get FIELD                 one field's value
//   firmware parameters set FIELD VALUE           one field, and the checksum made to hold again
//                                                  (unless the field is the checksum itself)
//   firmware log                                  the error log's records, oldest first:
//                                                  "kind=K source=S time=T reading=R limit=L"
//   firmware alarms                               the firmware's threshold watch: "raised N",
//                                                  "unlogged N", then "past fan|volt|thermal ID"
//                                                  per reading past its limit now
// Block 15 (the boot block) refuses writes and erasure, as it does for the driver's callers.
#pragma once

#include <string>
#include <vector>

#include "board.h"
#include "control_commands.h"

namespace sentrim::board {

// Bytes per line of the hex listings, and the most bytes one write line may carry (a command
// line holds at most 4096 characters).
inline constexpr size_t kHexLineBytes = 64;
inline constexpr size_t kMaxWriteLineBytes = 1024;

CommandResult executeFirmwareCommand(Board& board, const std::vector<std::string>& words);

}  // namespace sentrim::board
