// Serves one simulated device: control requests framed as the libraries send them, each answered
// by a handler. Malformed frames are answered with a failure status; a frame that announces more
// bytes than any request may carry ends the connection, as nothing after it can be trusted.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "driver_reply.h"
#include "socket_acceptor.h"

namespace boardsim {

class DeviceServer {
  public:
    using Handler = std::function<DriverReply(uint32_t code, std::span<const uint8_t> input,
                                              uint32_t outputCapacity)>;

    DeviceServer(std::string socketPath, Handler handler);

    bool start(std::string& error) { return acceptor_.start(error); }
    void stop() { acceptor_.stop(); }
    bool running() const { return acceptor_.running(); }
    uint64_t connectionsAccepted() const { return acceptor_.acceptedCount(); }

  private:
    void serve(int fd);

    Handler handler_;
    SocketAcceptor acceptor_;
};

}  // namespace boardsim
