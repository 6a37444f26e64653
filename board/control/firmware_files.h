// The forms of boardsimctl's firmware commands that read or write a file on the tool's side:
//
//   firmware flash read BLOCK FILE         the block's 65536 bytes into FILE
//   firmware flash write BLOCK FILE        FILE (at most 65536 bytes) into the block; the rest
//                                          of the block is erased (0xFF)
//   firmware parameters read FILE          the record's 1976 bytes into FILE
//   firmware parameters write FILE         FILE (exactly 1976 bytes) as the record, as it is
//   firmware image FILE                    a firmware image: the boot block (flash block 15) at
//                                          offset 0 and the error log (block 11) at 65536, 131072
//                                          bytes in all
//
// A file is written through a new, exclusively created temporary file in its folder that is then
// renamed over FILE (a link at FILE is replaced, never written through); a file read must be a
// regular file. The bytes travel over the control socket in the hex forms of the same commands
// (firmware_commands.h); a block written from a file goes in several lines, so a board server that
// stops half-way leaves the block half-written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control_client.h"

namespace sentrim::board {

// The size of a firmware image, and where its error log lies.
inline constexpr size_t kFirmwareImageSize = 131072;
inline constexpr size_t kFirmwareImageLogOffset = 65536;

// nullopt when `words` is no file form; otherwise runs it and returns the tool's exit status
// (0 done, 1 failed, with `error` set).
std::optional<int> runFirmwareFileCommand(ControlClient& client,
                                          const std::vector<std::string>& words,
                                          std::string& error);

}  // namespace sentrim::board
