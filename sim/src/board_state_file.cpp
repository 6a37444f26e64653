/*
 * Turns a BoardState into text and back, and moves that text to and from disk. Saving formats the
 * state, writes and syncs a temporary file, then renames it over the target. Loading reads a
 * bounded amount and hands it to the parser, which gives either a complete state or nothing.
 * Nothing is kept between calls, and load and save explain failures through the caller's error
 * string.
 */
#include "board_state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "text_fields.h"

namespace boardsim {

namespace {

constexpr int kVersion = 1;

std::string bankText(const std::array<uint8_t, 128>& bytes) {
    std::string text;
    appendHex(text, bytes);
    return text;
}

// Leaves the bank untouched unless the text decodes to exactly 128 bytes.
bool parseBank(std::string_view text, std::array<uint8_t, 128>& bank) {
    std::vector<uint8_t> bytes;
    if (!parseHexBytes(text, bytes) || bytes.size() != bank.size()) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), bank.begin());
    return true;
}

// One write() may take only part of the data: if 200 of 600 bytes went out, the next call starts
// at byte 200 and asks for 400. On failure errno is left for the caller to report.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string formatBoardState(const BoardState& state) {
    std::ostringstream out;
    out << "# boardsim board state\n";
    out << "version " << kVersion << '\n';
    out << "cmos.standard " << bankText(state.cmos.standard) << '\n';
    out << "cmos.extended " << bankText(state.cmos.extended) << '\n';
    out << "cmos.clock-offset " << state.cmos.clockOffsetSeconds << '\n';
    // A uint8_t streamed directly would come out as a character, so the int is what makes 3 appear
    // as the digit 3.
    out << "cmos.weekday-skew " << int{state.cmos.weekdaySkew} << '\n';
    return out.str();
}

// Lines may come in any order, and a key given twice takes its later value.
std::optional<BoardState> parseBoardState(std::string_view text) {
    BoardState state;
    bool versionSeen = false;
    bool standardSeen = false;
    bool extendedSeen = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, space);
        const std::string_view value = line.substr(space + 1);
        if (key == "version") {
            int version = 0;
            if (!parseWhole(value, version) || version != kVersion) {
                return std::nullopt;
            }
            versionSeen = true;
        } else if (key == "cmos.standard") {
            standardSeen = parseBank(value, state.cmos.standard);
            if (!standardSeen) {
                return std::nullopt;
            }
        } else if (key == "cmos.extended") {
            extendedSeen = parseBank(value, state.cmos.extended);
            if (!extendedSeen) {
                return std::nullopt;
            }
        } else if (key == "cmos.clock-offset") {
            if (!parseWhole(value, state.cmos.clockOffsetSeconds)) {
                return std::nullopt;
            }
        } else if (key == "cmos.weekday-skew") {
            // The range is checked before narrowing, as 262 cast to uint8_t would become 6 and
            // pass.
            unsigned skew = 0;
            if (!parseWhole(value, skew) || skew > 6) {
                return std::nullopt;
            }
            state.cmos.weekdaySkew = static_cast<uint8_t>(skew);
        }
    }
    // The clock offset and weekday skew may be absent and then keep the defaults of BoardState;
    // the version and both banks must be there.
    if (!versionSeen || !standardSeen || !extendedSeen) {
        return std::nullopt;
    }
    return state;
}

std::optional<BoardState> loadBoardState(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Reading may go one byte past the limit of 1048576, which tells a file of exactly that size
    // from a larger one.
    constexpr std::streamsize kMaxSize = 1 << 20;
    std::string text(static_cast<size_t>(kMaxSize) + 1, '\0');
    in.read(text.data(), kMaxSize + 1);
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > static_cast<size_t>(kMaxSize)) {
        error = path + " is too large to be a board state";
        return std::nullopt;
    }
    std::optional<BoardState> state = parseBoardState(text);
    if (!state) {
        error = path + " is not a board state this simulator reads";
    }
    return state;
}

bool saveBoardState(const std::string& path, const BoardState& state, std::string& error) {
    // Being in the target's own directory keeps both names on one filesystem, which rename()
    // needs.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    const bool written = writeAll(fd, formatBoardState(state)) && ::fsync(fd) == 0;
    // Saved now because close() may change errno before the message is built.
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot save " + path + ": " + std::strerror(written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    const size_t slash = path.rfind('/');
    // The slash is kept so that "/state" gives "/" and not an empty name; a bare file name gives
    // the current directory.
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace boardsim
