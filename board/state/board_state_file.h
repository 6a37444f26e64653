// The board's non-volatile state on disk, one section per device entry that keeps some (the
// driver's CMOS now; the firmware's records later).
//
// A text file, one "key value" per line, '#' starts a comment:
//   version 2
//   [KBIODD]
//   cmos.standard <256 hex digits>
//   ...
// Each "[NAME]" line starts the section of the device entry NAME; what its keys mean is the
// entry's business. Version 1 files (written before sections) have no section lines: their keys
// all belong to KBIODD. Unknown sections and keys are kept out of the way, so that older
// board servers read newer files.
//
// The file is replaced atomically (platform safe_files.h): a crash leaves the old or the new
// state, never half of one. Loading never follows a symbolic link: a state file that is a link is
// refused, so that the state always lives where the board server was told it does.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sentrim::board {

// The keys and values of one device's section.
using StateSection = std::map<std::string, std::string>;

struct BoardState {
    std::map<std::string, StateSection> sections;

    bool operator==(const BoardState&) const = default;
};

std::string formatBoardState(const BoardState& state);
// nullopt when the text is not a board state of a version this board server reads.
std::optional<BoardState> parseBoardState(std::string_view text);

struct LoadedBoardState {
    enum class Outcome {
        kLoaded,     // `state` holds it
        kMissing,    // no file: a fresh board
        kMalformed,  // a file that is not a board state (to be kept aside); `problem` says why
        kUnusable,   // cannot be read (permission, a link, not a regular file); `problem` says why
    };
    Outcome outcome = Outcome::kMissing;
    BoardState state;
    std::string problem;
};

LoadedBoardState loadBoardState(const std::string& path);
bool saveBoardState(const std::string& path, const BoardState& state, std::string& error);

// Moves a malformed state file aside under a name no earlier copy has: PATH.bad, else
// PATH.bad.2, PATH.bad.3 and so on. The new name, or nullopt with `error` set.
std::optional<std::string> keepBadStateFile(const std::string& path, std::string& error);

}  // namespace sentrim::board
