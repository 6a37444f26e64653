#include "monitoring_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "sentrim/platform/unique_descriptor.h"
#include "server_connection.h"

namespace sentrim::snt {

namespace {

// After an accept that failed for want of resources, a pause before the next, so that a
// descriptor shortage does not spin the accept thread.
constexpr int kAcceptRetryPauseMs = 100;

struct ServerState {
    std::mutex mutex;  // start and stop take turns
    std::atomic<bool> stopFlag{false};
    bool running = false;
    int listening = -1;
    sockaddr_in* address = nullptr;
    platform::UniqueDescriptor wake;  // an eventfd, signalled once by stop
    ServerOptions options;
    ServerBoard* board = nullptr;
    std::thread acceptThread;

    // Wakes the accept thread; it ends the connection it serves and then itself.
    void wakeUp() {
        stopFlag.store(true);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
    }

    // A process that exits without stopping its server: the accept thread must not outlive it.
    ~ServerState() {
        if (running && acceptThread.joinable()) {
            wakeUp();
            acceptThread.join();
        }
    }
};

ServerState& state() {
    static ServerState server;
    return server;
}

void log(const ServerState& server, ServerEvent event, const sockaddr_in* peer,
         std::string_view detail) {
    if (server.options.log) {
        server.options.log(event, peer, detail);
    }
}

void pause(int wakeFd, int milliseconds) {
    pollfd wake{wakeFd, POLLIN, 0};
    ::poll(&wake, 1, milliseconds);
}

void acceptLoop(ServerState& server) {
    // Logged here, so that it comes before anything the accept thread logs.
    log(server, ServerEvent::Started, nullptr, {});
    while (!server.stopFlag.load()) {
        pollfd fds[2] = {{server.listening, POLLIN, 0}, {server.wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno != EINTR) {
                pause(server.wake.get(), kAcceptRetryPauseMs);
            }
            continue;
        }
        if (fds[1].revents != 0) {
            break;
        }
        // The client's address goes into the caller's address record.
        socklen_t length = sizeof(sockaddr_in);
        const int accepted = ::accept4(
            server.listening, reinterpret_cast<sockaddr*>(server.address), &length, SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pause(server.wake.get(), kAcceptRetryPauseMs);
            }
            continue;
        }
        const sockaddr_in peer = *server.address;
        if (!peerAllowed(server.options, peer)) {
            ::close(accepted);
            log(server, ServerEvent::Refused, &peer, "not in the allowed networks");
            continue;
        }
        log(server, ServerEvent::Connected, &peer, {});
        ServerConnection connection(accepted, *server.board, server.options, server.wake.get(),
                                    server.stopFlag);
        const std::string reason = connection.serve();
        log(server, ServerEvent::Disconnected, &peer, reason);
    }
}

// Closes what a failed start made.
bool failStart(int* listeningSocket) {
    if (*listeningSocket >= 0) {
        ::close(*listeningSocket);
        *listeningSocket = -1;
    }
    return false;
}

}  // namespace

bool startServer(int32_t port, sockaddr_in* address, int* listeningSocket,
                 const ServerOptions& options, ServerBoard& board) {
    ServerState& server = state();
    std::lock_guard lock(server.mutex);
    if (server.running || address == nullptr || listeningSocket == nullptr || port < 0 ||
        port > 65535) {
        return false;
    }
    server.stopFlag.store(false);

    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_ANY);
    address->sin_port = htons(static_cast<uint16_t>(port));

    *listeningSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*listeningSocket < 0) {
        return false;
    }
    // A restarted server may take its port back while connections of the last run linger.
    const int on = 1;
    ::setsockopt(*listeningSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(*listeningSocket, reinterpret_cast<const sockaddr*>(address), sizeof *address) !=
            0 ||
        ::listen(*listeningSocket, 0) != 0) {
        return failStart(listeningSocket);
    }
    // The content is not used: the read proves that the parameter store can be reached.
    if (!board.parameterStoreReadable()) {
        return failStart(listeningSocket);
    }
    platform::UniqueDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        return failStart(listeningSocket);
    }

    server.listening = *listeningSocket;
    server.address = address;
    server.options = options;
    server.board = &board;
    server.wake = std::move(wake);
    try {
        server.acceptThread = std::thread(acceptLoop, std::ref(server));
    } catch (const std::system_error&) {
        server.wake.reset();
        server.listening = -1;
        return failStart(listeningSocket);
    }
    server.running = true;
    return true;
}

void stopServer(int* listeningSocket) {
    ServerState& server = state();
    std::lock_guard lock(server.mutex);
    server.stopFlag.store(true);
    if (!server.running) {
        // No server of ours: end the process's subscription and touch nothing else.
        localServerBoard().unsubscribe();
        return;
    }
    server.board->unsubscribe();
    server.wakeUp();
    if (server.acceptThread.get_id() == std::this_thread::get_id()) {
        // Called on the accept thread (from a log callback): it ends once the call returns,
        // and a stop from another thread then joins it and closes what it used.
        return;
    }
    server.acceptThread.join();
    ::close(server.listening);
    if (listeningSocket != nullptr && *listeningSocket == server.listening) {
        *listeningSocket = -1;
    }
    server.listening = -1;
    server.wake.reset();
    server.running = false;
    log(server, ServerEvent::Stopped, nullptr, {});
    server.options = ServerOptions{};
}

}  // namespace sentrim::snt
