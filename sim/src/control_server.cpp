/*
 * Reads newline-terminated commands from a connection, passes each to the executor and sends its
 * reply lines back before running the next. Bytes after the last newline wait in a buffer local to
 * that connection.
 */
#include "control_server.h"

#include <unistd.h>

#include "sentrim/platform/unix_socket.h"

namespace boardsim {

namespace platform = sentrim::platform;

ControlServer::ControlServer(std::string socketPath, Executor executor)
    : executor_(std::move(executor)),
      acceptor_(std::move(socketPath), 0600, [this](int fd) { serve(fd); }) {}

void ControlServer::serve(int fd) {
    if (platform::peerUserId(fd) != static_cast<long>(::geteuid())) {
        return;
    }
    std::string pending;
    char buffer[1024];
    for (;;) {
        const ssize_t n = platform::receiveSome(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            std::string reply;
            for (const std::string& out : executor_(line)) {
                reply += out;
                reply += '\n';
            }
            if (!platform::sendAll(fd, reply.data(), reply.size())) {
                return;
            }
        }
        // Complete lines are gone by now, so this measures an unfinished one. With reads of at
        // most 1024 bytes, the buffer cannot grow past 4096 + 1024 = 5120 bytes.
        if (pending.size() > kMaxLineLength) {
            const std::string reply = "error: command line too long\n";
            platform::sendAll(fd, reply.data(), reply.size());
            return;
        }
    }
}

}  // namespace boardsim
