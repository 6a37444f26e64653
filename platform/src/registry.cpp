/*
 * Keeps a registry as a directory tree: a key is a directory below the top key's folder, and a
 * value is a regular file whose first line names its type and whose remaining text is the data.
 * Calls that take a key go through walk(), which splits the path and opens one component after the
 * other, relative to its parent's descriptor. The typed readers and writers only convert the data
 * and leave the file work to readValue() and writeValue(). No descriptor stays open between calls,
 * so each call resolves its key afresh.
 */
#include "sentrim/platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>

#include "sentrim/platform/root.h"
#include "sentrim/platform/safe_files.h"

namespace sentrim::platform {

namespace {

constexpr const char* kTopKey = "HKEY_LOCAL_MACHINE";
constexpr const char* kDwordType = "REG_DWORD";
constexpr const char* kStringType = "REG_SZ";
constexpr const char* kMultiStringType = "REG_MULTI_SZ";
// A value file larger than this is not one this registry wrote.
constexpr size_t kMaxValueFile = 1 << 20;
// A key on the way to another, or one whose values are read or written, is only searched, which
// takes no right to list it; the key that is opened itself is opened for reading (listing).
constexpr int kSearchFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// subkeys() hands this descriptor to fdopendir(), which needs one open for reading; an O_PATH
// descriptor cannot be listed.
constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A component becomes the name of one directory entry, so a name that would climb, stay in place
// or span two levels is refused. A NUL is refused because c_str() would cut the name there.
bool validComponent(const std::string& component) {
    return !component.empty() && component != "." && component != ".." &&
           component.find('/') == std::string::npos && component.find('\0') == std::string::npos;
}

// The backslash separates key components, so no value name may hold one; subkeys() applies the
// same test to the directories it lists.
bool validValueName(const std::string& name) {
    return validComponent(name) && name.find('\\') == std::string::npos;
}

// The components of a key path; nullopt when one of them is refused. Every component counts, the
// ones before a leading separator and after a trailing one too, so "A\\" and "\\A" are refused.
std::optional<std::vector<std::string>> splitKey(const std::string& key) {
    std::vector<std::string> components;
    // No components at all stands for the top key itself; walk() relies on this.
    if (key.empty()) {
        return components;
    }
    size_t begin = 0;
    for (;;) {
        const size_t end = key.find('\\', begin);
        std::string component =
            key.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!validComponent(component)) {
            return std::nullopt;
        }
        components.push_back(std::move(component));
        if (end == std::string::npos) {
            return components;
        }
        begin = end + 1;
    }
}

// Opens the directory `name` in `parent` with `flags`, creating it first when asked.
UniqueDescriptor openChild(int parent, const char* name, bool create, int flags) {
    // EEXIST is no failure, since the key may be there already or another process may make it at
    // this moment. Whether the entry is a directory is settled by O_DIRECTORY in the open.
    if (create && ::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) {
        return UniqueDescriptor();
    }
    return UniqueDescriptor(::openat(parent, name, flags));
}

// The first line of `text` (all of it when there is no line break).
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Reads the whole of a regular file of at most kMaxValueFile bytes.
std::optional<std::string> readSmallFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    // Opening a directory read-only succeeds, so a subkey that has the name of the wanted value
    // gets as far as this test.
    if (!S_ISREG(st.st_mode)) {
        errno = EISDIR;
        return std::nullopt;
    }
    // readAtMost() may return one byte more than its limit: 1048576 bytes are accepted here,
    // 1048577 mean the file is too large.
    std::optional<std::string> content = readAtMost(fd, kMaxValueFile);
    if (content && content->size() > kMaxValueFile) {
        errno = EFBIG;
        return std::nullopt;
    }
    return content;
}

}  // namespace

Registry::Registry() : Registry(rootDirectory()) {}

Registry::Registry(const std::string& root) : registry_(root + "/registry") {}

UniqueDescriptor Registry::openTop(bool create, int flags) const {
    // The root itself is where the user placed it (possibly through a link); below it nothing is
    // followed.
    if (create && !makeDirectories(registry_)) {
        return UniqueDescriptor();
    }
    const UniqueDescriptor registry(::open(registry_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!registry) {
        return UniqueDescriptor();
    }
    return openChild(registry.get(), kTopKey, create, flags);
}

// Each level is opened relative to the descriptor of the one above, so O_NOFOLLOW holds for each
// component and not just for the last. `flags` apply to the key itself, which is the top key when
// `key` is empty. With `create`, levels already made stay in place when a later one fails.
UniqueDescriptor Registry::walk(const std::string& key, bool create, int flags) const {
    const std::optional<std::vector<std::string>> components = splitKey(key);
    if (!components) {
        errno = EINVAL;
        return UniqueDescriptor();
    }
    UniqueDescriptor current = openTop(create, components->empty() ? flags : kSearchFlags);
    for (size_t i = 0; i < components->size() && current; ++i) {
        const bool last = i + 1 == components->size();
        // The child is opened before the assignment replaces `current`, so the parent is still
        // open when openat() needs it. An empty result ends the loop and is returned.
        current =
            openChild(current.get(), (*components)[i].c_str(), create, last ? flags : kSearchFlags);
    }
    return current;
}

UniqueDescriptor Registry::openKey(const std::string& key) const {
    return walk(key, false, kListFlags);
}

// Reads only the metadata of the entry, so the caller needs no right to read the value itself.
bool Registry::valueExists(const std::string& key, const std::string& name) const {
    if (!validValueName(name)) {
        return false;
    }
    const UniqueDescriptor directory = walk(key, false, kSearchFlags);
    struct stat st {};
    return directory && ::fstatat(directory.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Registry::keyExists(const std::string& key) const {
    return static_cast<bool>(walk(key, false, kSearchFlags));
}

// Missing parent keys are created too, and a key that exists already also gives true.
bool Registry::createKey(const std::string& key) const {
    return static_cast<bool>(walk(key, true, kSearchFlags));
}

std::optional<std::vector<std::string>> Registry::subkeys(const std::string& key) const {
    UniqueDescriptor directory = openKey(key);
    if (!directory) {
        return std::nullopt;
    }
    // Ownership moves only on success: if fdopendir() fails, `directory` still holds the
    // descriptor and closes it.
    DIR* stream = ::fdopendir(directory.get());
    if (stream == nullptr) {
        return std::nullopt;
    }
    const int fd = directory.release();  // the stream owns it now
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        struct stat st {};
        // The name test drops "." and ".." and names that no key path can express. The stat leaves
        // out value files and links, and an entry removed since readdir() returned it is skipped.
        if (!validValueName(name) || ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode)) {
            continue;
        }
        names.push_back(name);
    }
    ::closedir(stream);
    // readdir() promises no order, so sorting gives callers a stable one.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns what follows the type line. The stored type must equal `type` exactly, so a string is
// not read as a number; a mismatch gives EILSEQ.
std::optional<std::string> Registry::readValue(const std::string& key, const std::string& name,
                                               const char* type) const {
    if (!validValueName(name)) {
        errno = EINVAL;
        return std::nullopt;
    }
    const UniqueDescriptor directory = walk(key, false, kSearchFlags);
    if (!directory) {
        return std::nullopt;
    }
    // O_NONBLOCK keeps the open from waiting for a writer when the entry is a FIFO, which
    // readSmallFile() then refuses.
    const UniqueDescriptor file(
        ::openat(directory.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        return std::nullopt;
    }
    const std::optional<std::string> content = readSmallFile(file.get());
    if (!content) {
        return std::nullopt;
    }
    const size_t lineEnd = content->find('\n');
    // In "REG_DWORD\n5\n" the break is at 9, which leaves "5\n" as data. Without a break substr()
    // takes the whole text, so a file with just the type is a value with empty data.
    if (content->substr(0, lineEnd) != type) {
        errno = EILSEQ;
        return std::nullopt;
    }
    return lineEnd == std::string::npos ? std::string() : content->substr(lineEnd + 1);
}

bool Registry::writeValue(const std::string& key, const std::string& name, const char* type,
                          const std::string& data) const {
    if (!validValueName(name)) {
        errno = EINVAL;
        return false;
    }
    // Writing a value creates its key when that is missing.
    const UniqueDescriptor directory = walk(key, true, kSearchFlags);
    if (!directory) {
        return false;
    }
    // Written to a new temporary file and renamed, so a reader never sees half a value. The name
    // is unique per process and per write, so that writers on other threads never share it, and
    // the file is created exclusively, never through a link.
    static std::atomic<uint64_t> writes{0};
    const std::string temporary =
        name + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(++writes);
    const std::string content = std::string(type) + '\n' + data;
    {
        const UniqueDescriptor out(::openat(directory.get(), temporary.c_str(),
                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                            0644));
        if (!out) {
            return false;
        }
        if (!writeAll(out.get(), content.data(), content.size())) {
            // unlinkat() may change errno, so the error of the write is kept for the caller.
            const int error = errno;
            ::unlinkat(directory.get(), temporary.c_str(), 0);
            errno = error;
            return false;
        }
    }
    // The rename replaces an existing value in one step. It fails when a subkey has this name, and
    // then the temporary file is removed.
    if (::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        errno = error;
        return false;
    }
    return true;
}

std::optional<uint32_t> Registry::readDword(const std::string& key, const std::string& name) const {
    const std::optional<std::string> data = readValue(key, name, kDwordType);
    if (!data) {
        return std::nullopt;
    }
    const std::string digits = firstLine(*data);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars() stops at the first character that is no digit, so "12x" is caught by comparing
    // `end`. An empty line and 4294967296, one above the range, are reported through `error`.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        errno = EILSEQ;
        return std::nullopt;
    }
    return value;
}

bool Registry::writeDword(const std::string& key, const std::string& name, uint32_t value) const {
    return writeValue(key, name, kDwordType, std::to_string(value) + '\n');
}

std::optional<std::string> Registry::readString(const std::string& key,
                                                const std::string& name) const {
    const std::optional<std::string> data = readValue(key, name, kStringType);
    if (!data) {
        return std::nullopt;
    }
    return firstLine(*data);
}

bool Registry::writeString(const std::string& key, const std::string& name,
                           const std::string& value) const {
    // readString() returns the first line only, so text with a line break could not be read back
    // whole.
    if (value.find('\n') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    return writeValue(key, name, kStringType, value + '\n');
}

std::optional<std::vector<std::string>> Registry::readMultiString(const std::string& key,
                                                                  const std::string& name) const {
    const std::optional<std::string> data = readValue(key, name, kMultiStringType);
    if (!data) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    size_t begin = 0;
    // For "a\nb\n" begin goes 0, 2, 4 and stops at the size. If the last line has no break, min()
    // turns npos into the size, so that line is still taken and the loop ends.
    while (begin < data->size()) {
        const size_t end = std::min(data->find('\n', begin), data->size());
        if (end > begin) {
            strings.push_back(data->substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return strings;
}

bool Registry::writeMultiString(const std::string& key, const std::string& name,
                                const std::vector<std::string>& value) const {
    std::string data;
    for (const std::string& string : value) {
        // An empty string would become an empty line, which readMultiString() skips, so it would
        // be lost on reading. An empty list is fine: it is stored as the type line alone.
        if (string.empty() || string.find('\n') != std::string::npos) {
            errno = EINVAL;
            return false;
        }
        data += string;
        data += '\n';
    }
    return writeValue(key, name, kMultiStringType, data);
}

}  // namespace sentrim::platform
