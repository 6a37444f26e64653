// The "disk" commands of a simulated board's control channel, acting on its drives:
//
//   disk list                          one line per present drive, in drive order:
//                                      "N model=MODEL temperature=C identify=answer|silent
//                                      version=answer|refuse" (MODEL without trailing spaces,
//                                      C "none" when the table has no attribute 194)
//   disk add N [MODEL]                 attach drive N (0-5) with its default disk; MODEL, the
//                                      rest of the line (at most 40 printable characters),
//                                      replaces the default model number
//   disk remove N                      detach drive N
//   disk identify N answer|silent      whether the disk answers IDENTIFY DEVICE
//   disk version N answer|refuse       whether its driver answers the version request
//   disk temperature N C               0-255, raw byte 0 of attribute 194 (current and worst
//                                      follow)
//   disk attributes N [ID:CURRENT:WORST:RAW[:FLAGS] ...]
//                                      replace the whole SMART table with these entries in
//                                      order (at most 30, the rest empty; FLAGS default 0, RAW
//                                      below 2^48)
//
// Only the simulated parts change here; the board server makes a drive's socket follow its
// presence.
#pragma once

#include <string_view>

#include "control_commands.h"
#include "simulated_parts.h"

namespace sentrim::sim {

// Runs one "disk" command line (its first word is "disk").
board::CommandResult executeDiskCommand(SimulatedParts& parts, std::string_view line);

}  // namespace sentrim::sim
