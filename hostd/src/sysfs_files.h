// Small reads of sysfs attribute files: one value per file, as the kernel documents them. A file
// that is missing, unreadable or not a number gives nothing; nothing is read past a short
// buffer, whatever the file holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sentrim::hostd {

// The file's first line, without the newline (at most 255 bytes are read).
std::optional<std::string> readAttributeText(const std::string& path);
// The file's first line as a decimal integer (surrounding blanks allowed).
std::optional<int64_t> readAttributeInteger(const std::string& path);
// Up to `limit` bytes of a binary attribute (such as a PCI function's config).
std::optional<std::vector<uint8_t>> readAttributeBytes(const std::string& path, size_t limit);
// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> directoryNames(const std::string& path);

}  // namespace sentrim::hostd
