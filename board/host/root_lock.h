// One board server per root: an exclusive flock on <root>/run/boardsim.lock, held while serving
// and released by the kernel when the board server ends (even by kill -9). The holder writes its
// process id into the file, so that a second board server can say which one serves the root.
#pragma once

#include <string>

namespace sentrim::board {

class RootLock {
  public:
    RootLock() = default;
    ~RootLock();
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;

    // False with `error` set when another board server holds the root (naming its process id) or
    // the lock file cannot be used safely.
    bool acquire(const std::string& root, std::string& error);

  private:
    int fd_ = -1;
};

}  // namespace sentrim::board
