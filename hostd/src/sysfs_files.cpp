#include "sysfs_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace sentrim::hostd {

namespace {

constexpr size_t kTextLimit = 255;
// Attribute files are read only, never followed through a link, and never block.
constexpr int kAttributeOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// A first line as a decimal integer with blanks around it.
std::optional<int64_t> integerOf(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && (*begin == ' ' || *begin == '\t')) {
        ++begin;
    }
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) {
        --end;
    }
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || begin == end) {
        return std::nullopt;
    }
    return value;
}

// The first line of what a read returned.
std::string firstLine(const uint8_t* bytes, size_t size) {
    std::string text(bytes, bytes + size);
    if (const size_t end = text.find('\n'); end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

// Reads up to `limit` bytes, or, with `lineEnds`, up to the end of the first line (an attribute
// comes whole in one read, so the read that would only find the file's end is left out);
// nullopt when the file cannot be opened or a read fails.
std::optional<std::vector<uint8_t>> readUpTo(const std::string& path, size_t limit,
                                             bool lineEnds = false) {
    const int fd = ::open(path.c_str(), kAttributeOpenFlags);
    if (fd < 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(limit);
    size_t filled = 0;
    bool failed = false;
    while (filled < limit) {
        const ssize_t got = ::read(fd, bytes.data() + filled, limit - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        const auto start = bytes.begin() + static_cast<ptrdiff_t>(filled);
        filled += static_cast<size_t>(got);
        if (lineEnds && std::find(start, start + got, '\n') != start + got) {
            break;
        }
    }
    ::close(fd);
    if (failed) {
        return std::nullopt;
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::optional<std::string> readAttributeText(const std::string& path) {
    const std::optional<std::vector<uint8_t>> bytes = readUpTo(path, kTextLimit, true);
    if (!bytes) {
        return std::nullopt;
    }
    return firstLine(bytes->data(), bytes->size());
}

std::optional<int64_t> readAttributeInteger(const std::string& path) {
    const std::optional<std::string> text = readAttributeText(path);
    return text ? integerOf(*text) : std::nullopt;
}

std::optional<int64_t> AttributeFile::readInteger() {
    const std::optional<std::string> text = readText();
    return text ? integerOf(*text) : std::nullopt;
}

std::optional<std::string> AttributeFile::readText() {
    uint8_t bytes[kTextLimit];
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!fd_) {
            fd_.reset(::open(path_.c_str(), kAttributeOpenFlags));
            if (!fd_) {
                return std::nullopt;
            }
        }
        ssize_t got;
        do {
            got = ::pread(fd_.get(), bytes, sizeof bytes, 0);
        } while (got < 0 && errno == EINTR);
        if (got >= 0) {
            return firstLine(bytes, static_cast<size_t>(got));
        }
        fd_.reset();  // opened again by its path on the second try
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> readAttributeBytes(const std::string& path, size_t limit) {
    return readUpTo(path, limit);
}

std::vector<std::string> directoryNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sentrim::hostd
