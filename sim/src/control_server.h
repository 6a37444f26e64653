// The simulator's control socket: one command line in, reply lines out (the last one "ok" or
// "error: ..."). Only the user the simulator runs as may use it: the socket is mode 0600 and
// every connecting peer's user id is checked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "socket_acceptor.h"

namespace boardsim {

class ControlServer {
  public:
    using Executor = std::function<std::vector<std::string>(const std::string& line)>;

    static constexpr size_t kMaxLineLength = 4096;

    ControlServer(std::string socketPath, Executor executor);

    bool start(std::string& error) { return acceptor_.start(error); }
    void stop() { acceptor_.stop(); }

  private:
    void serve(int fd);

    Executor executor_;
    SocketAcceptor acceptor_;
};

}  // namespace boardsim
