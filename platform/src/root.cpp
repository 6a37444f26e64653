/*
 * Derives device, run and registry paths from one root, looked up in the environment on each call,
 * and creates chains of directories.
 */
#include "sentrim/platform/root.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace sentrim::platform {

std::string rootDirectory() {
    const char* value = std::getenv(kRootVariable);
    std::string root = (value != nullptr && *value != '\0') ? value : kDefaultRoot;
    // Stopping at one character keeps "/" whole; "/a//" becomes "/a".
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

std::string devicePath(const std::string& name) {
    return rootDirectory() + "/dev/" + name;
}

std::string runPath(const std::string& name) {
    return rootDirectory() + "/run/" + name;
}

std::string registryDirectory() {
    return rootDirectory() + "/registry";
}

bool makeDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // For "/a/b" this makes "/a" at pos 2 and "/a/b" at pos 4.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // EEXIST is also what mkdir() reports for a plain file, so the end result is checked.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace sentrim::platform
