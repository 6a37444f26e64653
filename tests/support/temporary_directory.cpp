/*
 * Makes a directory with mkdtemp and removes its tree on destruction; a failed creation leaves
 * path_ empty, which the destructor takes as nothing to remove.
 */
#include "temporary_directory.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace sentrim::testing {

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

}  // namespace sentrim::testing
