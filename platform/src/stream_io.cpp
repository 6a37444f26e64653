/*
 * Moves an exact number of bytes over a socket, with an optional deadline and a descriptor that
 * can interrupt the wait. receiveExactly() and sendExactly() try the transfer first and call
 * waitFor() only when the socket is not ready, so deadline and wake-up count only then. The
 * deadline is a point in time, so progress does not extend it.
 */
#include "sentrim/platform/stream_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>

namespace sentrim::platform {

namespace {

// Waits for `events` on fd: Done when they (or an error or hang-up) came, else why not.
StreamResult waitFor(int fd, short events, int wakeFd, StreamDeadline deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline) {
            // Rounded up, since 0.4 ms cut to 0 would make poll() return at once, over and over,
            // until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return StreamResult::TimedOut;
            }
            timeout = left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
        }
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return StreamResult::Failed;
        }
        // Looked at first, so a wake-up wins even when the socket is ready too.
        if (wakeFd >= 0 && fds[1].revents != 0) {
            return StreamResult::Woken;
        }
        // An error or hang-up also counts as Done; the next recv() or send() then tells what
        // happened.
        if (fds[0].revents != 0) {
            return StreamResult::Done;
        }
    }
}

}  // namespace

StreamResult waitReadable(int fd, int wakeFd, StreamDeadline deadline) {
    return waitFor(fd, POLLIN, wakeFd, deadline);
}

StreamResult receiveExactly(int fd, void* data, size_t size, int wakeFd, StreamDeadline deadline) {
    auto* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::recv(fd, bytes + done, size - done, MSG_DONTWAIT);
        if (got > 0) {
            done += static_cast<size_t>(got);
            continue;
        }
        // The peer may close midway, so `data` can be partly filled here.
        if (got == 0) {
            return StreamResult::Closed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return StreamResult::Failed;
        }
        if (const StreamResult waited = waitFor(fd, POLLIN, wakeFd, deadline);
            waited != StreamResult::Done) {
            return waited;
        }
    }
    return StreamResult::Done;
}

StreamResult sendExactly(int fd, const void* data, size_t size, int wakeFd,
                         StreamDeadline deadline) {
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns writing to a closed peer into an error instead of SIGPIPE.
        const ssize_t sent = ::send(fd, bytes + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            done += static_cast<size_t>(sent);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return StreamResult::Failed;
        }
        if (const StreamResult waited = waitFor(fd, POLLOUT, wakeFd, deadline);
            waited != StreamResult::Done) {
            return waited;
        }
    }
    return StreamResult::Done;
}

}  // namespace sentrim::platform
