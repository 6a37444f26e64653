// The board's non-volatile state on disk (CMOS now; the firmware's records later).
//
// A text file, one "key value" per line, '#' starts a comment:
//   version 1
//   cmos.standard <256 hex digits>
//   cmos.extended <256 hex digits>
//   cmos.clock-offset <signed seconds>
//   cmos.weekday-skew <0-6>
// Unknown keys are ignored so that older simulators read newer files. It is written to a
// temporary file, flushed to disk and renamed over the old one, so a crash leaves either the old
// or the new state, never half of one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cmos.h"

namespace boardsim {

struct BoardState {
    Cmos::Snapshot cmos;

    bool operator==(const BoardState&) const = default;
};

std::string formatBoardState(const BoardState& state);
// nullopt when the text is not a board state of a version this simulator reads.
std::optional<BoardState> parseBoardState(std::string_view text);

// nullopt when the file is missing or unreadable or malformed; `error` says which.
std::optional<BoardState> loadBoardState(const std::string& path, std::string& error);
bool saveBoardState(const std::string& path, const BoardState& state, std::string& error);

}  // namespace boardsim
