/*
 * Keeps the earlier value of kRootVariable in an optional, so the destructor can tell a variable
 * that was unset from one that was set but empty.
 */
#include "temporary_root.h"

#include <cstdlib>

#include "sentrim/platform/root.h"

namespace sentrim::platform::test_support {

TemporaryRoot::TemporaryRoot() {
    if (const char* value = std::getenv(kRootVariable)) {
        previous_ = value;
    }
    if (!path().empty()) {
        ::setenv(kRootVariable, path().c_str(), 1);
    }
}

TemporaryRoot::~TemporaryRoot() {
    if (previous_) {
        ::setenv(kRootVariable, previous_->c_str(), 1);
    } else {
        ::unsetenv(kRootVariable);
    }
}

}  // namespace sentrim::platform::test_support
