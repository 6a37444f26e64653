/*
 * Checks directories and files before they are used and replaces files without a half-written
 * state in between. The directory checks want a real directory that belongs to this user or root
 * and that others cannot write, unless it is sticky. A replacement goes into a temporary file
 * beside the target and is renamed over it; removeStaleTemporaries() finds leftovers by the same
 * name pattern. writeAll() and readAtMost() are plain descriptor loops that the registry uses too.
 * The checks, opening and replacing explain a failure in `problem`.
 */
#include "sentrim/platform/safe_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

#include "sentrim/platform/root.h"

namespace sentrim::platform {

namespace {

std::string describe(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Root is accepted beside the effective user because root could change the file whoever owned it.
bool trustedOwner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

// "a/b" gives "a", "/a" gives "/" and a bare "a" gives ".".
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// These two must agree with the format in temporaryName(), or isTemporaryOf() no longer recognises
// the files made there.
constexpr size_t kTemporaryDigits = 16;
constexpr std::string_view kTemporaryEnd = ".tmp";

// A name no other file in the folder is likely to have; the exclusive create settles the rest:
// PATH.<16 hexadecimal digits>.tmp.
std::string temporaryName(const std::string& path) {
    // One generator per thread needs no lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    // The dot, 16 digits, ".tmp" and the closing NUL take 22 of the 24 bytes.
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                  static_cast<unsigned long long>(generator()));
    return path + suffix;
}

// Whether `name` is one temporaryName() gives for a file named `base`.
bool isTemporaryOf(std::string_view name, std::string_view base) {
    // For the base "a" the name must have 1 + 1 + 16 + 4 = 22 characters. The length is compared
    // first, which keeps name[base.size()] in range.
    if (name.size() != base.size() + 1 + kTemporaryDigits + kTemporaryEnd.size() ||
        !name.starts_with(base) || name[base.size()] != '.' || !name.ends_with(kTemporaryEnd)) {
        return false;
    }
    const std::string_view digits = name.substr(base.size() + 1, kTemporaryDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// write() may take fewer bytes than asked, so the loop goes on where it stopped. After false, part
// of the data may already be written.
bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;  // a write that makes no progress would repeat forever
            }
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Returns up to limit + 1 bytes; the extra one lets the caller tell a file of exactly `limit`
// bytes from a longer one without reading all of it.
std::optional<std::string> readAtMost(int fd, size_t limit) {
    std::string content;
    char buffer[16384];
    while (content.size() <= limit) {
        // With a limit of 10 and 8 bytes held, at most 3 are asked for. The loop condition keeps
        // this above zero, so a read of 0 means the end of the file.
        const size_t wanted = std::min(sizeof buffer, limit + 1 - content.size());
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

bool checkTrustedDirectory(const std::string& directory, std::string& problem) {
    struct stat st {};
    // lstat() sees a link itself instead of its target. A trailing slash would make the system
    // follow the link, so pass the path without one.
    if (::lstat(directory.c_str(), &st) != 0) {
        problem = describe(directory, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        problem = directory + " is not a directory" + (S_ISLNK(st.st_mode) ? " (a link)" : "");
        errno = ENOTDIR;
        return false;
    }
    if (!trustedOwner(st.st_uid)) {
        problem = directory + " belongs to user " + std::to_string(st.st_uid) +
                  ", neither to this user nor to root";
        errno = EPERM;
        return false;
    }
    // In a sticky directory such as /tmp others may add entries, but they cannot remove or rename
    // those of another user.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        problem = directory + " may be written by other users";
        errno = EPERM;
        return false;
    }
    return true;
}

bool prepareTrustedDirectory(const std::string& directory, std::string& problem) {
    if (!makeDirectories(directory)) {
        problem = "cannot create " + describe(directory, errno);
        return false;
    }
    return checkTrustedDirectory(directory, problem);
}

// A directory made here gets mode 0700, while missing parents get 0755 from makeDirectories(). The
// mode of an existing directory is checked but not changed.
bool preparePrivateDirectory(const std::string& directory, std::string& problem) {
    struct stat st {};
    if (::lstat(directory.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            problem = describe(directory, errno);
            return false;
        }
        const std::string parent = parentOf(directory);
        // EEXIST means that somebody created the entry after the lstat(); the final check judges
        // whatever is there now.
        if ((parent != "/" && parent != "." && !makeDirectories(parent)) ||
            (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)) {
            problem = "cannot create " + describe(directory, errno);
            return false;
        }
    }
    return checkTrustedDirectory(directory, problem);
}

// Returns a descriptor the caller must close, or -1 with errno set. The checks use the open
// descriptor and not the path, so they concern the very file that is returned even if the name is
// changed meanwhile.
int openTrustedFile(const std::string& path, int flags, mode_t mode, std::string& problem) {
    // Non-blocking, so that opening a FIFO planted at `path` returns at once; the flag is taken
    // off again once the file is known to be a regular one.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) {
        const int error = errno;
        // With O_NOFOLLOW, open() reports a link as the last component through ELOOP.
        problem = error == ELOOP ? path + " is a symbolic link" : describe(path, error);
        errno = error;
        return -1;
    }
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        problem = describe(path, error);
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
        problem = path + " is not a regular file";
    } else if (!trustedOwner(st.st_uid)) {
        error = EPERM;
        problem = path + " belongs to user " + std::to_string(st.st_uid) +
                  ", neither to this user nor to root";
    } else if ((flags & O_NONBLOCK) == 0 &&
               ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = errno;
        problem = describe(path, error);
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Readers see the old file or the complete new one, since rename() exchanges them in one step. On
// failure the old file is left as it was.
bool replaceFileAtomically(const std::string& path, std::string_view contents, mode_t mode,
                           std::string& problem) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = temporaryName(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a name already taken is worth another try; other errors would come again.
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        problem = "cannot create a temporary file beside " + describe(path, errno);
        return false;
    }
    // fchmod() sets the exact mode, which the umask may have reduced at creation. fsync() comes
    // before the rename so that a crash cannot leave the final name on data that never reached the
    // disk.
    bool written = writeAll(fd, contents.data(), contents.size()) && ::fchmod(fd, mode) == 0 &&
                   ::fsync(fd) == 0;
    // Taken before close() can change errno; it has a meaning only when `written` is false.
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        problem = "cannot save " + describe(path, error);
        ::unlink(temporary.c_str());
        return false;
    }
    // Syncing the directory makes the rename itself last through a crash. The new contents are
    // already in place, so failing here does not fail the call.
    const int directory = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

// The age of a file plays no part, so call this while no other writer is replacing `path`: its
// temporary file would match as well.
size_t removeStaleTemporaries(const std::string& path) {
    const std::string base = nameOf(path);
    DIR* folder = ::opendir(parentOf(path).c_str());
    if (folder == nullptr) {
        return 0;
    }
    size_t removed = 0;
    const int dirFd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (!isTemporaryOf(entry->d_name, base)) {
            continue;
        }
        struct stat st {};
        // Links, other users' files and anything not regular stay, even under a matching name.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && ::unlinkat(dirFd, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(folder);
    return removed;
}

}  // namespace sentrim::platform
