// Serves one device on the event loop: control requests framed as the libraries send
// them (device_frame.h), each handed to the device's dispatch. Malformed frames are answered with
// a failure status; a frame that announces more bytes than any request may carry ends the
// connection, as nothing after it can be trusted.
//
// A request may be left pending by the dispatch and completed later (PendingRequest); replies go
// out in the order they are completed, each with its request id. A connection may have at most
// kMaxPendingPerConnection requests pending and ConnectionServer::kMaxQueuedOutput bytes of
// unread replies: beyond either, nothing more is taken from it until one completes or the replies
// drain.
// When a connection ends, every request it left pending is cancelled.
//
// Descriptors (SCM_RIGHTS): the client attaches a descriptor to the first byte of a request's
// frame, and the kernel ends a read right after the bytes that brought descriptors. A descriptor
// therefore belongs to the request whose frame holds the last byte of the read it came with; the
// dispatch gets it in DeviceRequest::descriptor. A second descriptor for the same request is
// closed, and a connection holds at most kMaxHeldDescriptors descriptors whose frame has not
// fully arrived; more are closed on arrival.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "connection_server.h"
#include "device_entry.h"
#include "sentrim/platform/device_frame.h"

namespace sentrim::board {

class DeviceServer {
  public:
    static constexpr size_t kMaxPendingPerConnection = 64;
    static constexpr size_t kMaxHeldDescriptors = 4;

    using Dispatch =
        std::function<std::optional<DriverReply>(DeviceRequest& request, const PendingRequest&)>;
    using Cancel = std::function<void(const PendingRequest&)>;

    DeviceServer(EventLoop& loop, std::string socketPath, Dispatch dispatch, Cancel cancel);
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Loop thread only.
    bool start(std::string& error) { return connections_.start(error); }
    void stop() { connections_.stop(); }
    bool running() const { return connections_.running(); }
    uint64_t connectionsAccepted() const { return connections_.acceptedCount(); }

    // Sends the reply of a pending request; ignored when it is no longer pending. False when the
    // reply reached no client: the request was no longer pending, or its connection turned out
    // closed as the reply was sent.
    bool complete(const PendingRequest& pending, const DriverReply& reply) {
        return complete(pending, reply, 0);
    }

  private:
    struct HeldDescriptor {
        uint64_t offset;  // stream offset of the last byte of the read that brought it
        UniqueDescriptor fd;
    };
    struct Client {
        sentrim::platform::FrameAssembler assembler;
        uint64_t received = 0;  // stream bytes received
        uint64_t consumed = 0;  // stream bytes of the frames taken
        std::deque<HeldDescriptor> descriptors;
        std::vector<PendingRequest> pending;
        Client();
    };

    void received(ConnectionServer::ConnectionId id, std::span<const uint8_t> bytes,
                  std::vector<UniqueDescriptor>& descriptors);
    void closed(ConnectionServer::ConnectionId id);
    // `current`: the connection whose frames are being run, which goes on by itself.
    bool complete(const PendingRequest& pending, const DriverReply& reply,
                  ConnectionServer::ConnectionId current);
    // Runs the complete frames the client has sent, as far as its pending limit allows; the
    // replies of one run go out together in one write.
    void runFrames(ConnectionServer::ConnectionId id);
    void runFramesUntilBlocked(ConnectionServer::ConnectionId id);
    // Runs the frames of connections whose pending requests dropped below the limit.
    void resumeWaiting(ConnectionServer::ConnectionId current);
    // The descriptor that came with the frame [start, end) of the stream, if any.
    UniqueDescriptor takeDescriptor(Client& client, uint64_t start, uint64_t end);
    void reply(ConnectionServer::ConnectionId id, uint32_t requestId, uint32_t outputCapacity,
               const DriverReply& reply);

    Dispatch dispatch_;
    Cancel cancel_;
    std::unordered_map<ConnectionServer::ConnectionId, std::unique_ptr<Client>> clients_;
    std::vector<uint8_t> out_;
    int dispatching_ = 0;
    std::vector<ConnectionServer::ConnectionId> resume_;
    // The connection whose frames are being run: its replies wait for the end of the run.
    ConnectionServer::ConnectionId gathering_ = 0;
    ConnectionServer connections_;
};

}  // namespace sentrim::board
