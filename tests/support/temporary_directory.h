// A fresh directory for one test, removed with everything below it when the object goes.
#pragma once

#include <string>

namespace sentrim::testing {

class TemporaryDirectory {
  public:
    // Made as /tmp/<prefix>-XXXXXX: kept short, since device socket paths below it must fit a
    // sockaddr_un.
    explicit TemporaryDirectory(const std::string& prefix = "sentrim-test");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // The directory (empty when it could not be made).
    const std::string& path() const { return path_; }
    // A path below it.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace sentrim::testing
