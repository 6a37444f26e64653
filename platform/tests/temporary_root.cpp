#include "temporary_root.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "sentrim/platform/root.h"

namespace sentrim::platform::test_support {

TemporaryRoot::TemporaryRoot() {
    if (const char* value = std::getenv(kRootVariable)) {
        previous_ = value;
    }
    // Kept short under /tmp: device socket paths below it must fit a sockaddr_un.
    char pattern[] = "/tmp/sentrim-platform-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) {
        path_ = pattern;
        ::setenv(kRootVariable, path_.c_str(), 1);
    }
}

TemporaryRoot::~TemporaryRoot() {
    if (previous_) {
        ::setenv(kRootVariable, previous_->c_str(), 1);
    } else {
        ::unsetenv(kRootVariable);
    }
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

}  // namespace sentrim::platform::test_support
