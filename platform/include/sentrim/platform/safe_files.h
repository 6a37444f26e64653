// Files in places that other users may reach (the run directory, a state folder): created and
// opened without following symbolic links, close-on-exec, in directories whose owner is checked,
// and replaced atomically through an exclusive temporary file.
//
// A directory is trusted when it is a real directory (not a link), owned by the effective user or
// by root, and writable by nobody else (group or others) unless its sticky bit is set. A file is
// trusted when it is a regular file owned by the effective user or by root.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sentrim::platform {

// Writes all `size` bytes, retrying after EINTR and short writes; false (errno set) on error.
bool writeAll(int fd, const void* data, size_t size);

// Reads from `fd` to the end of the file, but never more than `limit` + 1 bytes, whatever the file
// claims: a result longer than `limit` tells the caller the file is over it. Retries after EINTR;
// nullopt (errno set) on a read error.
std::optional<std::string> readAtMost(int fd, size_t limit);

// True when `directory` is trusted; otherwise `problem` says why, naming the directory.
bool checkTrustedDirectory(const std::string& directory, std::string& problem);

// Creates `directory` (and its missing parents, mode 0755) if needed and checks that it is
// trusted. `problem` says what went wrong.
bool prepareTrustedDirectory(const std::string& directory, std::string& problem);

// Creates `directory` private (mode 0700; missing parents 0755) when it is missing. An existing
// directory is taken as it is: its mode and owner are never changed, and a link is not followed.
// Either way it must then be trusted. `problem` says what went wrong.
bool preparePrivateDirectory(const std::string& directory, std::string& problem);

// Opens `path` in a trusted directory: O_NOFOLLOW | O_CLOEXEC are added to `flags`; the opened
// file must be a regular file owned by the effective user or root. The open itself never waits
// (a FIFO or a device is refused, not waited on). -1 with `problem` set (and errno kept from the
// failing call, ELOOP for a link, EPERM for a foreign owner, EINVAL for a file that is not a
// regular one) on failure.
int openTrustedFile(const std::string& path, int flags, mode_t mode, std::string& problem);

// Replaces the file at `path` with `contents`: written to a new, uniquely named temporary file in
// the same folder (created exclusively, never through a link), flushed to disk, renamed over
// `path` and the rename made durable. A crash leaves the old or the new file, never half of one.
// A symbolic link at `path` itself is replaced, not written through. False with `problem` set.
bool replaceFileAtomically(const std::string& path, std::string_view contents, mode_t mode,
                           std::string& problem);

// Removes the temporary files that replacements of `path` interrupted by a crash left beside it
// (the names replaceFileAtomically gives them): only regular files of the effective user, never
// through a link. The number removed.
size_t removeStaleTemporaries(const std::string& path);

}  // namespace sentrim::platform
