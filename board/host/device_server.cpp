/*
 * Cuts the byte stream of each connection into request frames, passes them to the dispatch and
 * sends back the answers. Bytes enter through received(), which fills the client's assembler;
 * runFrames() then takes frames until one is incomplete or a limit stops it. An answer goes
 * through complete(), either right after the dispatch or later. Runs can nest, since one
 * completion may restart another connection, so dispatching_, resume_ and gathering_ record what
 * is under way.
 */
#include "device_server.h"

#include <algorithm>
#include <cstring>

#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

namespace platform = sentrim::platform;

namespace {

constexpr unsigned kDeviceSocketMode = 0660;
// A body excludes the 4 bytes that precede it in the stream, hence the header less 4.
constexpr size_t kMaxFrameBody = platform::kRequestHeaderSize - 4 + platform::kMaxFramePayload;

}  // namespace

bool PendingRequest::complete(const DriverReply& reply) const {
    return server_ != nullptr && server_->complete(*this, reply);
}

DeviceServer::Client::Client() : assembler(kMaxFrameBody) {}

// connections_ is the last member declared, so the state its callbacks use is built before it and
// destroyed after it.
DeviceServer::DeviceServer(EventLoop& loop, std::string socketPath, Dispatch dispatch,
                           Cancel cancel)
    : dispatch_(std::move(dispatch)),
      cancel_(std::move(cancel)),
      connections_(loop, std::move(socketPath), kDeviceSocketMode,
                   ConnectionServer::Callbacks{
                       [this](ConnectionServer::ConnectionId id, int) {
                           clients_.emplace(id, std::make_unique<Client>());
                           return true;
                       },
                       [this](ConnectionServer::ConnectionId id, std::span<const uint8_t> bytes,
                              std::vector<UniqueDescriptor>& descriptors) {
                           received(id, bytes, descriptors);
                       },
                       [this](ConnectionServer::ConnectionId id) { closed(id); },
                       [this](ConnectionServer::ConnectionId id) { runFrames(id); },
                   }) {}

void DeviceServer::received(ConnectionServer::ConnectionId id, std::span<const uint8_t> bytes,
                            std::vector<UniqueDescriptor>& descriptors) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    Client& client = *it->second;
    client.received += bytes.size();
    for (UniqueDescriptor& fd : descriptors) {
        if (client.descriptors.size() < kMaxHeldDescriptors) {
            client.descriptors.push_back({client.received - 1, std::move(fd)});
        }
    }
    const std::span<uint8_t> space = client.assembler.prepare(bytes.size());
    std::memcpy(space.data(), bytes.data(), bytes.size());
    client.assembler.commit(bytes.size());
    runFrames(id);
}

// Held descriptors are in stream order, so looking at the front is enough. If a first read of 100
// bytes brings one, it is held at offset 99: frame [0, 60) leaves it and frame [60, 100) takes it.
// Others that lie before `end` are closed as `held` goes out of scope.
UniqueDescriptor DeviceServer::takeDescriptor(Client& client, uint64_t start, uint64_t end) {
    UniqueDescriptor taken;
    while (!client.descriptors.empty() && client.descriptors.front().offset < end) {
        HeldDescriptor held = std::move(client.descriptors.front());
        client.descriptors.pop_front();
        if (!taken && held.offset >= start) {
            taken = std::move(held.fd);
        }
    }
    return taken;
}

// The outer id is put back because this run may have been started from within another connection's
// run, which still gathers its own replies.
void DeviceServer::runFrames(ConnectionServer::ConnectionId id) {
    const ConnectionServer::ConnectionId outer = gathering_;
    gathering_ = id;
    runFramesUntilBlocked(id);
    gathering_ = outer;
    connections_.flushQueued(id);
}

void DeviceServer::runFramesUntilBlocked(ConnectionServer::ConnectionId id) {
    for (;;) {
        // Looked up anew each round: a write or a nested run during the last one may have ended
        // the connection and destroyed its Client.
        const auto it = clients_.find(id);
        if (it == clients_.end()) {
            return;
        }
        Client& client = *it->second;
        // Nothing more is taken from a client with too many requests pending or too many replies
        // unread; it goes on when one completes or its replies drain.
        if (connections_.queuedOutput(id) > ConnectionServer::kMaxQueuedOutput) {
            // Gathered replies go out before the client counts as not reading them.
            connections_.flushQueued(id);
            if (clients_.count(id) == 0) {
                return;  // the write found the connection gone
            }
        }
        if (client.pending.size() >= kMaxPendingPerConnection ||
            connections_.queuedOutput(id) > ConnectionServer::kMaxQueuedOutput) {
            connections_.setReading(id, false);
            return;
        }
        std::span<const uint8_t> body;
        const platform::FrameAssembler::Status status = client.assembler.next(body);
        if (status == platform::FrameAssembler::Status::kNeedMore) {
            connections_.setReading(id, true);
            return;
        }
        if (status == platform::FrameAssembler::Status::kBroken) {
            reply(id, client.assembler.brokenRequestId(), 0, DriverReply::failure(kStatusBadInput));
            connections_.closeAfterSending(id);
            return;
        }
        const uint64_t start = client.consumed;
        // Adds the 4 bytes ahead of the body, so that frame bounds match the offsets counted in
        // received(): a first body of 20 bytes covers [0, 24).
        client.consumed += 4 + body.size();
        UniqueDescriptor descriptor = takeDescriptor(client, start, client.consumed);
        const std::optional<platform::RequestFrame> frame = platform::decodeRequest(body);
        if (!frame || frame->malformed || frame->outputCapacity > platform::kMaxFramePayload) {
            const uint32_t requestId =
                frame ? frame->requestId : platform::wordAt(body.data(), body.size(), 0);
            reply(id, requestId, 0, DriverReply::failure(kStatusBadInput));
            continue;
        }
        DeviceRequest request{frame->controlCode, frame->input, frame->outputCapacity,
                              std::move(descriptor)};
        const PendingRequest pending(this, id, frame->requestId, frame->outputCapacity);
        // Counted as pending before the dispatch, so that a completion from inside it finds it.
        client.pending.push_back(pending);
        // While this is above zero resumeWaiting() does nothing, so a completion made inside the
        // dispatch at most leaves its connection in resume_ for the call at the end of the round.
        ++dispatching_;
        const std::optional<DriverReply> answer = dispatch_(request, pending);
        --dispatching_;
        // No answer means the request stays in `pending` until complete() or closed() removes it.
        if (answer) {
            complete(pending, *answer, id);
        }
        resumeWaiting(id);
    }
}

void DeviceServer::resumeWaiting(ConnectionServer::ConnectionId current) {
    while (dispatching_ == 0 && !resume_.empty()) {
        const ConnectionServer::ConnectionId id = resume_.back();
        // Popped before the run, because a nested call works on the same list.
        resume_.pop_back();
        // The current connection's loop goes on by itself.
        if (id != current) {
            runFrames(id);
        }
    }
}

bool DeviceServer::complete(const PendingRequest& pending, const DriverReply& answer,
                            ConnectionServer::ConnectionId current) {
    const auto it = clients_.find(pending.connection());
    if (it == clients_.end()) {
        return false;
    }
    std::vector<PendingRequest>& list = it->second->pending;
    const auto found = std::find(list.begin(), list.end(), pending);
    if (found == list.end()) {
        return false;
    }
    const uint32_t outputCapacity = found->outputCapacity();
    // With 64 pending, this completion makes room and the client must be started again; with 63 or
    // fewer this limit was not holding it.
    const bool wasFull = list.size() >= kMaxPendingPerConnection;
    // Erased before the reply: a failed send runs closed(), which would cancel a request still
    // listed here.
    list.erase(found);
    reply(pending.connection(), pending.requestId(), outputCapacity, answer);
    // A peer that has gone makes the send fail, which closes the connection at once (before the
    // loop has seen it hang up).
    const bool delivered = connections_.connected(pending.connection());
    if (wasFull && delivered) {
        // Not from inside a dispatch: the frame being dispatched lives in the assembler.
        resume_.push_back(pending.connection());
        resumeWaiting(current);
    }
    return delivered;
}

void DeviceServer::reply(ConnectionServer::ConnectionId id, uint32_t requestId,
                         uint32_t outputCapacity, const DriverReply& answer) {
    out_.clear();
    // Output is not cut to fit: 100 bytes for a capacity of 64 become kStatusOutputTooSmall with
    // no data.
    if (answer.output.size() > outputCapacity) {
        platform::encodeReply(out_, requestId, kStatusOutputTooSmall, {});
    } else {
        platform::encodeReply(out_, requestId, answer.status, answer.output);
    }
    if (id == gathering_) {
        connections_.queue(id, out_);
    } else {
        connections_.send(id, out_);
    }
}

void DeviceServer::closed(ConnectionServer::ConnectionId id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    const std::unique_ptr<Client> client = std::move(it->second);
    // The client leaves the map before the cancels, so a cancel_ that calls complete() finds no
    // client and gets false, and the list being walked stays unchanged.
    clients_.erase(it);
    for (const PendingRequest& pending : client->pending) {
        cancel_(pending);
    }
}

}  // namespace sentrim::board
