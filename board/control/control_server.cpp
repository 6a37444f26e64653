/*
 * Serves the control protocol to local clients: collects the bytes of each connection, cuts them
 * into lines, runs each line through the executor and sends back what it returns. partial_ holds
 * the unprocessed text by connection, from acceptance until the connection closes. runLines() is
 * entered both when bytes arrive and from a second connection callback, so that lines held back by
 * a full output queue get their turn.
 */
#include "control_server.h"

#include <unistd.h>

#include <string_view>

#include "sentrim/platform/unix_socket.h"

namespace sentrim::board {

namespace platform = sentrim::platform;

ControlServer::ControlServer(EventLoop& loop, std::string socketPath, Executor executor)
    : executor_(std::move(executor)),
      connections_(loop, std::move(socketPath), 0600,
                   ConnectionServer::Callbacks{
                       [this](ConnectionServer::ConnectionId id, int fd) {
                           // A peer running as another user is turned away before it gets an entry
                           // in partial_, and without one none of its bytes are processed.
                           if (platform::peerUserId(fd) != static_cast<long>(::geteuid())) {
                               return false;
                           }
                           partial_.emplace(id, std::string());
                           return true;
                       },
                       [this](ConnectionServer::ConnectionId id, std::span<const uint8_t> bytes,
                              std::vector<UniqueDescriptor>&) { received(id, bytes); },
                       [this](ConnectionServer::ConnectionId id) { partial_.erase(id); },
                       [this](ConnectionServer::ConnectionId id) { runLines(id); },
                   }) {}

void ControlServer::received(ConnectionServer::ConnectionId id, std::span<const uint8_t> bytes) {
    const auto it = partial_.find(id);
    if (it == partial_.end()) {
        return;
    }
    it->second.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    runLines(id);
}

void ControlServer::runLines(ConnectionServer::ConnectionId id) {
    const auto it = partial_.find(id);
    if (it == partial_.end()) {
        return;
    }
    std::string& pending = it->second;
    size_t begin = 0;
    // Lines wait while the client leaves too many replies unread; they run once those drain.
    while (connections_.queuedOutput(id) <= ConnectionServer::kMaxQueuedOutput) {
        const size_t newline = pending.find('\n', begin);
        const size_t lineLength = (newline == std::string::npos ? pending.size() : newline) - begin;
        // Tested before the newline check, so an unfinished line counts against the limit too.
        if (lineLength > kMaxLineLength) {
            static constexpr std::string_view kTooLong = "error: command line too long\n";
            // This path skips the erase at the end, so lines already run would still be in the
            // buffer and could run again.
            pending.clear();
            // Either call may end the connection, and `pending` with it.
            connections_.send(id,
                              {reinterpret_cast<const uint8_t*>(kTooLong.data()), kTooLong.size()});
            connections_.closeAfterSending(id);
            return;
        }
        if (newline == std::string::npos) {
            break;
        }
        const std::string line = pending.substr(begin, lineLength);
        begin = newline + 1;
        std::string reply;
        // Only newlines are added here; the closing "ok" or "error" line has to come from the
        // executor.
        for (const std::string& out : executor_(line)) {
            reply += out;
            reply += '\n';
        }
        connections_.send(id, {reinterpret_cast<const uint8_t*>(reply.data()), reply.size()});
        if (!connections_.connected(id)) {
            return;  // `pending` went with the connection
        }
    }
    // Drops the lines that have run in one go. After "log\nclo" `begin` is 4, and "clo" stays
    // until the rest of it arrives.
    pending.erase(0, begin);
}

}  // namespace sentrim::board
