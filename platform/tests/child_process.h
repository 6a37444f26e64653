// A second process for tests of state shared between processes. The child runs one function and
// leaves with _exit and the function's result, so nothing of the test framework runs twice; the
// two sides pass single bytes to each other over a pair of pipes. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace sentrim::platform::test_support {

class ChildProcess {
  public:
    // Forks; the child calls `body` with its own end of the pipes and exits with the result.
    explicit ChildProcess(const std::function<int(ChildProcess&)>& body);
    // Kills and reaps a child that is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Either side: sends one byte to the other side.
    bool send(char byte);
    // Either side: the next byte from the other side; nullopt when none came in time or the other
    // side has gone.
    std::optional<char> receive(std::chrono::milliseconds timeout);

    // Parent: the child's exit code; nullopt when it did not exit normally within `timeout` (a
    // child still running then is killed).
    std::optional<int> join(std::chrono::milliseconds timeout);
    // Parent: kills the child with SIGKILL and reaps it; true when SIGKILL is what ended it.
    bool kill();

  private:
    pid_t pid_ = -1;
    int readFd_ = -1;
    int writeFd_ = -1;
};

}  // namespace sentrim::platform::test_support
