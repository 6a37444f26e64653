// Small reads of sysfs attribute files: one value per file, as the kernel documents them. A file
// that is missing, unreadable or not a number gives nothing; nothing is read past a short
// buffer, whatever the file holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sentrim/platform/unique_descriptor.h"

namespace sentrim::hostd {

// The file's first line, without the newline (at most 255 bytes are read).
std::optional<std::string> readAttributeText(const std::string& path);
// The file's first line as a decimal integer (surrounding blanks allowed).
std::optional<int64_t> readAttributeInteger(const std::string& path);
// Up to `limit` bytes of a binary attribute (such as a PCI function's config).
std::optional<std::vector<uint8_t>> readAttributeBytes(const std::string& path, size_t limit);
// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> directoryNames(const std::string& path);

// An attribute read again and again (a sensor's reading, an alarm, an error count): kept open,
// and read from its start for each reading, for which the kernel produces the value anew. That
// spares the lookup of its path and an open and a close per reading. A read that fails (in sysfs,
// once its device went away) closes it, and the next reading opens the path again. An ordinary
// file (a test's copy of sysfs) must therefore be rewritten in place, as the kernel's are: one
// put in its place under the same name is not seen. One thread at a time.
class AttributeFile {
  public:
    explicit AttributeFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    // The first line as a decimal integer, as readAttributeInteger() reads it.
    std::optional<int64_t> readInteger();

  private:
    // The first line (at most 255 bytes), reopening the file once when the kept one fails.
    std::optional<std::string> readText();

    std::string path_;
    sentrim::platform::UniqueDescriptor fd_;
};

}  // namespace sentrim::hostd
