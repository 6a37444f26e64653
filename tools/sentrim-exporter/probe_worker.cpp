/*
 * Serves probe requests arriving as lines on a socket, one after another, until the other end
 * closes it. Each line is decoded to a target, the board there is read in a session of its own,
 * and the encoded outcome is sent back before the next line is looked at. A board that cannot be
 * read is still answered, with the failure text in the outcome; a bad request or a broken channel
 * ends the loop with 1 instead.
 */
#include "probe_worker.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <string>

#include "board_metrics.h"
#include "board_snapshot.h"
#include "probe_worker_protocol.h"

namespace sentrim::exporter {

namespace {

// Bounds a request whose line feed has not come yet. It is tested before each read, so 512 bytes
// held still pass and one more read can bring them to 1024.
constexpr size_t kLongestRequest = 512;

// Opens a session with the board at `target`, reads it and closes the session.
ProbeOutcome probeBoard(const ProbeTarget& target) {
    // A steady clock, so that setting the system time cannot distort the duration, which covers
    // connecting, reading and closing.
    const auto start = std::chrono::steady_clock::now();
    BoardSnapshot snapshot;
    snapshot.local = false;
    ProbeOutcome outcome;
    sockaddr_in address{};
    int socket = -1;
    if (target.ipv6()) {
        outcome.failure = "the monitoring session reaches IPv4 addresses only";
    } else if (SNTConnectSession(target.host.c_str(), target.port, &address, &socket) != 1) {
        const int error = errno ^ 0x20000000;
        outcome.failure = error == ENOENT ? "no such host" : std::strerror(error);
    } else {
        try {
            snapshot = readRemoteBoard(&socket);
            if (!snapshot.reached) {
                outcome.failure = "the monitoring server answered no request";
            }
        } catch (const std::exception& error) {
            // The session is closed below all the same.
            snapshot = BoardSnapshot{};
            // The fresh snapshot has lost the setting made at the start.
            snapshot.local = false;
            outcome.failure = error.what();
        }
        SNTCloseSession(&socket);
    }
    // A page is made after a failure too, so the outcome then carries both.
    ExpositionPage page;
    addBoardMetrics(
        page, snapshot,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    outcome.page = page.text();
    return outcome;
}

bool sendAll(int channel, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return rather than a SIGPIPE that would
        // end the process; a partial send goes on from `sent`.
        const ssize_t n = ::send(channel, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int runProbeWorker(int channel) {
    std::string received;
    char buffer[512];
    for (;;) {
        // Bytes already held are searched before reading more, so two requests received together
        // are both answered without waiting on the channel.
        const size_t lineEnd = received.find('\n');
        if (lineEnd == std::string::npos) {
            if (received.size() > kLongestRequest) {
                return 1;
            }
            const ssize_t n = ::recv(channel, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return n == 0 ? 0 : 1;  // the exporter closed the channel: the worker's end
            }
            received.append(buffer, static_cast<size_t>(n));
            continue;
        }
        const std::optional<ProbeTarget> target =
            decodeProbeRequest(std::string_view(received).substr(0, lineEnd));
        // Erased only after decoding, which reads a view into this string; what follows the line
        // feed stays for the next round.
        received.erase(0, lineEnd + 1);
        if (!target) {
            return 1;
        }
        if (!sendAll(channel, encodeProbeAnswer(probeBoard(*target)))) {
            return 1;
        }
    }
}

}  // namespace sentrim::exporter
