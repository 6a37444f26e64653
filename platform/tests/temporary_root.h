// A fresh root directory for one test: made under /tmp, exported as SENTRIM_ROOT for as long as
// the object lives, and removed with everything below it afterwards. The previous value of the
// variable comes back on destruction.
#pragma once

#include <optional>
#include <string>

#include "temporary_directory.h"

namespace sentrim::platform::test_support {

class TemporaryRoot {
  public:
    TemporaryRoot();
    ~TemporaryRoot();
    TemporaryRoot(const TemporaryRoot&) = delete;
    TemporaryRoot& operator=(const TemporaryRoot&) = delete;

    // The directory made for this test (empty when it could not be made).
    const std::string& path() const { return directory_.path(); }

  private:
    sentrim::testing::TemporaryDirectory directory_{"sentrim-platform"};
    std::optional<std::string> previous_;
};

}  // namespace sentrim::platform::test_support
