// A request that a device left unanswered, to be completed later from the board server's loop
// thread (a control command, a timer of the board clock, another request). Copyable; all copies
// name the same request.
#pragma once

#include <cstdint>

#include "driver_reply.h"

namespace sentrim::board {

class DeviceServer;

class PendingRequest {
  public:
    PendingRequest() = default;
    PendingRequest(DeviceServer* server, uint64_t connection, uint32_t requestId,
                   uint32_t outputCapacity)
        : server_(server),
          connection_(connection),
          requestId_(requestId),
          outputCapacity_(outputCapacity) {}

    // Sends the reply; nothing happens when the connection has closed meanwhile. False when the
    // reply reached nobody: the request was no longer pending, or its connection had closed (the
    // peer gone, even before the server noticed).
    bool complete(const DriverReply& reply) const;

    uint64_t connection() const { return connection_; }
    uint32_t requestId() const { return requestId_; }
    uint32_t outputCapacity() const { return outputCapacity_; }
    bool operator==(const PendingRequest&) const = default;

  private:
    DeviceServer* server_ = nullptr;
    uint64_t connection_ = 0;
    uint32_t requestId_ = 0;
    uint32_t outputCapacity_ = 0;
};

}  // namespace sentrim::board
