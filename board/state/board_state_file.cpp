/*
 * Turns a board state into text and back, and loads, saves or sets aside the file that holds it.
 * The parser is strict: one malformed line rejects the whole text, so a caller gets a complete
 * state or none. Loading sorts the result into an outcome, and keeping a bad file aside is a
 * separate step left to the caller.
 */
#include "board_state_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "sentrim/platform/safe_files.h"
#include "text_fields.h"

namespace sentrim::board {

namespace platform = sentrim::platform;

namespace {

constexpr int kVersion = 2;
constexpr int kUnsectionedVersion = 1;
// The section every key of a version 1 file belongs to.
constexpr const char* kUnsectionedDevice = "KBIODD";
// Room for every writable flash block written in full, in hexadecimal, with the rest.
constexpr size_t kMaxFileSize = 4 << 20;
// Bad copies beyond this many are not made; the start fails instead.
constexpr int kMaxBadCopies = 1000;

}  // namespace

// The maps are sorted, so equal states give identical text. Names, keys and values are written as
// they are, without escaping; the parser splits at the first space and at line ends.
std::string formatBoardState(const BoardState& state) {
    std::ostringstream out;
    out << "# boardsim board state\n";
    out << "version " << kVersion << '\n';
    for (const auto& [name, section] : state.sections) {
        out << '[' << name << "]\n";
        for (const auto& [key, value] : section) {
            out << key << ' ' << value << '\n';
        }
    }
    return out.str();
}

// Reads line by line with two pieces of context: the version (0 until its line is seen) and the
// section that keys go to (null until one is open).
std::optional<BoardState> parseBoardState(std::string_view text) {
    BoardState state;
    int version = 0;
    StateSection* section = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // One carriage return is dropped, so a file with CRLF line ends reads the same.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.back() == '\r') {
            return std::nullopt;  // a value ending in a carriage return would not be written back
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // The first space or bracket after the opening one must be the last character.
            // "[KBIODD]" has 8 characters and the match is at 7, so it passes; "[A B]" matches at
            // 2 and fails, and "[]" is too short. Version 1 files may not have section lines.
            if (version != kVersion || line.size() < 3 || line.back() != ']' ||
                line.find_first_of(" []", 1) != line.size() - 1) {
                return std::nullopt;
            }
            // Every section is written once; a second one of a name is no board's.
            const auto [added, fresh] =
                state.sections.try_emplace(std::string(line.substr(1, line.size() - 2)));
            if (!fresh) {
                return std::nullopt;
            }
            // The pointer stays valid while more sections are added, as a std::map does not move
            // its elements.
            section = &added->second;
            continue;
        }
        // Only the first space separates, so a value may contain spaces or be empty ("key "). A
        // line without a space or starting with one is refused. A key repeated in a section keeps
        // its last value.
        const size_t space = line.find(' ');
        if (space == std::string_view::npos || space == 0) {
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, space);
        const std::string_view value = line.substr(space + 1);
        if (key == "version") {
            // A second version line is refused, even inside a section, so no section can have a
            // key named "version".
            if (version != 0 || !parseWhole(value, version) ||
                (version != kVersion && version != kUnsectionedVersion)) {
                return std::nullopt;
            }
            if (version == kUnsectionedVersion) {
                section = &state.sections[kUnsectionedDevice];
            }
            continue;
        }
        if (section == nullptr || value.find('\n') != std::string_view::npos) {
            return std::nullopt;  // no version yet, or a key outside any section
        }
        (*section)[std::string(key)] = std::string(value);
    }
    // Also the result for an empty text or one of comments alone.
    if (version == 0) {
        return std::nullopt;
    }
    return state;
}

LoadedBoardState loadBoardState(const std::string& path) {
    LoadedBoardState loaded;
    std::string problem;
    const int fd = platform::openTrustedFile(path, O_RDONLY, 0, problem);
    if (fd < 0) {
        if (errno == ENOENT) {
            loaded.outcome = LoadedBoardState::Outcome::kMissing;
            return loaded;
        }
        loaded.outcome = LoadedBoardState::Outcome::kUnusable;
        loaded.problem = "cannot read the board state: " + problem;
        return loaded;
    }
    const std::optional<std::string> content = platform::readAtMost(fd, kMaxFileSize);
    if (!content) {
        loaded.outcome = LoadedBoardState::Outcome::kUnusable;
        // The error text is taken before close(), which may change errno.
        loaded.problem = "cannot read " + path + ": " + std::strerror(errno);
        ::close(fd);
        return loaded;
    }
    const std::string& text = *content;
    ::close(fd);
    std::optional<BoardState> state;
    // A text over 4 << 20 = 4194304 bytes is not parsed; the state stays empty and the message
    // below blames the size.
    if (text.size() <= kMaxFileSize) {
        state = parseBoardState(text);
    }
    if (!state) {
        loaded.outcome = LoadedBoardState::Outcome::kMalformed;
        loaded.problem = text.size() > kMaxFileSize
                             ? path + " is too large to be a board state"
                             : path + " is not a board state this simulator reads";
        return loaded;
    }
    loaded.outcome = LoadedBoardState::Outcome::kLoaded;
    loaded.state = std::move(*state);
    return loaded;
}

bool saveBoardState(const std::string& path, const BoardState& state, std::string& error) {
    return platform::replaceFileAtomically(path, formatBoardState(state), 0644, error);
}

std::optional<std::string> keepBadStateFile(const std::string& path, std::string& error) {
    for (int copy = 1; copy <= kMaxBadCopies; ++copy) {
        // Copy 1 is PATH.bad, copy 2 is PATH.bad.2.
        const std::string aside = path + ".bad" + (copy == 1 ? "" : "." + std::to_string(copy));
        // Never over an earlier copy.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        // Only a name already taken is worth another try; any other failure ends the search at
        // once.
        if (errno != EEXIST) {
            error = "cannot keep " + path + " aside as " + aside + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    error = "cannot keep " + path + " aside: " + std::to_string(kMaxBadCopies) +
            " bad copies exist already";
    return std::nullopt;
}

}  // namespace sentrim::board
