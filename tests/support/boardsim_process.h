// Runs a real boardsim in a temporary root for one test, and points the libraries at it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "control_client.h"
#include "temporary_directory.h"

namespace sentrim::testing {

class BoardsimProcess {
  public:
    // Makes a temporary root and sets SENTRIM_ROOT to it; the simulator is not started yet.
    BoardsimProcess();
    // Stops the simulator and removes the root.
    ~BoardsimProcess();
    BoardsimProcess(const BoardsimProcess&) = delete;
    BoardsimProcess& operator=(const BoardsimProcess&) = delete;

    // Starts boardsim with these extra arguments and waits (bounded) until its driver socket
    // exists. False when it did not come up.
    bool start(const std::vector<std::string>& arguments = {});
    // Stops it with SIGTERM (SIGKILL after a bounded wait); true when it exited cleanly.
    bool stop();

    // Runs another boardsim on this root that is expected to refuse to start, and returns its
    // exit status (-1 when it did not end within a bounded wait and was killed) with what it
    // wrote to stderr in `output`.
    int runRefused(const std::vector<std::string>& arguments, std::string& output) const;

    const std::string& root() const { return root_; }
    bool running() const { return pid_ > 0; }
    // The simulator's process id (-1 when it is not running).
    pid_t pid() const { return pid_; }

    // A new connection to the simulator's control socket.
    std::unique_ptr<sentrim::board::ControlClient> control() const;

  private:
    TemporaryDirectory directory_{"sentrim-test"};
    std::string root_;
    pid_t pid_ = -1;
};

}  // namespace sentrim::testing
