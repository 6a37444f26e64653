#include "remote_session.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <variant>

#include "host_lookup.h"
#include "sentrim/platform/stream_io.h"
#include "sentrim/platform/unique_descriptor.h"
#include "session_messages.h"

namespace sentrim::snt {

namespace {

using namespace std::chrono_literals;
using platform::UniqueDescriptor;

// The last-error value of a failed connect: the failure's code with this bit inverted.
constexpr int kNetworkErrorBit = 0x20000000;
constexpr std::chrono::milliseconds kUnknownCodePause = 100ms;

bool failConnect(int code) {
    errno = code ^ kNetworkErrorBit;
    return false;
}

std::chrono::milliseconds configuredAnswerWait() {
    const char* text = std::getenv(RemoteSession::kAnswerWaitVariable);
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value > 0 && value <= RemoteSession::kAnswerWait.count()) {
            return std::chrono::milliseconds(value);
        }
    }
    return RemoteSession::kAnswerWait;
}

// Connects a blocking socket; a connect interrupted by a signal goes on in the background and
// is waited for.
int connectSocket(int socket, const sockaddr_in& address) {
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return 0;
    }
    if (errno != EINTR) {
        return errno;
    }
    pollfd entry{socket, POLLOUT, 0};
    while (::poll(&entry, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

}  // namespace

// What the receiver thread uses; shared with it, so that a thread left to finish on its own
// (a session closed from inside the event handler) never uses what is gone.
struct RemoteSession::Receiver {
    int socket = -1;
    UniqueDescriptor stopEvent;
    std::atomic<bool> stopping{false};
    // What came off the socket and was not handed on yet: one recv usually brings a whole
    // message, header and payload.
    std::array<uint8_t, 4096> buffer{};
    size_t begin = 0;
    size_t end = 0;

    void stop() {
        stopping = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopEvent.get(), &one, sizeof one);
        // Wakes a read that waits for the server.
        ::shutdown(socket, SHUT_RD);
    }

    // Fills `data` from the socket, waiting as long as it takes; false when the stop is asked
    // for, or the connection closed or failed.
    bool readExactly(uint8_t* data, size_t size) {
        while (size > 0) {
            if (begin < end) {
                const size_t taken = std::min(size, end - begin);
                std::memcpy(data, buffer.data() + begin, taken);
                begin += taken;
                data += taken;
                size -= taken;
                continue;
            }
            if (stopping) {
                return false;
            }
            // A long payload goes straight where it belongs.
            const bool direct = size >= buffer.size();
            const ssize_t got = direct ? ::recv(socket, data, size, 0)
                                       : ::recv(socket, buffer.data(), buffer.size(), 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            if (direct) {
                data += got;
                size -= static_cast<size_t>(got);
            } else {
                begin = 0;
                end = static_cast<size_t>(got);
            }
        }
        return !stopping;
    }

    void awaitData() {
        if (begin < end || stopping) {
            return;
        }
        // A stop shuts the reading side down, which wakes this wait as well.
        pollfd entry{socket, POLLIN, 0};
        while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
    }

    bool pause() {
        pollfd entry{stopEvent.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(kUnknownCodePause.count()));
        return ready == 0 && !stopping;
    }

    static void run(const std::shared_ptr<Receiver>& self, AnswerHandover& handover) {
        const MessageSource source{
            [&](uint8_t* data, size_t size) { return self->readExactly(data, size); },
            [&] { return self->pause(); },
            [&] { self->awaitData(); },
        };
        receiveMessages(source, handover);
        if (!self->stopping) {
            // Closed by the server, failed, or out of step (an oversize answer): every call
            // from now on fails at once.
            handover.markBroken();
            ::shutdown(self->socket, SHUT_RDWR);
        }
    }
};

RemoteSession& RemoteSession::instance() {
    static RemoteSession* const session = new RemoteSession;
    return *session;
}

bool RemoteSession::connect(const char* host, int32_t port, sockaddr_in* address,
                            int* socketVariable) {
    std::lock_guard life(lifeMutex_);
    if (address == nullptr || socketVariable == nullptr) {
        return failConnect(EFAULT);
    }
    if (socketVariable_ != nullptr) {
        return failConnect(EISCONN);  // one session per process
    }
    if (port < 0 || port > 65535) {
        return failConnect(EINVAL);
    }
    const auto found = lookUpHost(host);
    if (const int* code = std::get_if<int>(&found)) {
        return failConnect(*code);
    }
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(port));
    address->sin_addr = std::get<in_addr>(found);

    UniqueDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    *socketVariable = socket.get();
    if (!socket) {
        return failConnect(errno);
    }
    if (const int error = connectSocket(socket.get(), *address); error != 0) {
        *socketVariable = -1;
        return failConnect(error);
    }
    const int noDelay = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

    auto receiver = std::make_shared<Receiver>();
    receiver->socket = socket.get();
    receiver->stopEvent.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!receiver->stopEvent) {
        const int error = errno;
        *socketVariable = -1;
        return failConnect(error);
    }
    const std::chrono::milliseconds wait = configuredAnswerWait();
    handover_.open(wait);
    try {
        receiverThread_ = std::thread(&Receiver::run, receiver, std::ref(handover_));
    } catch (const std::system_error&) {
        handover_.markBroken();
        *socketVariable = -1;
        return failConnect(EAGAIN);
    }
    receiver_ = std::move(receiver);
    std::lock_guard variable(variableMutex_);
    socketVariable_ = socketVariable;
    answerWait_ = wait;
    socket.release();  // the caller's variable holds it until close
    return true;
}

void RemoteSession::stopReceiver() {
    if (!receiver_) {
        return;
    }
    receiver_->stop();
    if (receiverThread_.get_id() == std::this_thread::get_id()) {
        // Closed from inside the event handler: the thread ends by itself once the handler
        // returns (it looks at the stop flag before it touches the socket again).
        receiverThread_.detach();
    } else if (receiverThread_.joinable()) {
        receiverThread_.join();
    }
    receiver_.reset();
}

void RemoteSession::close(int* socketVariable) {
    std::lock_guard life(lifeMutex_);
    if (socketVariable == nullptr || socketVariable != socketVariable_) {
        return;
    }
    const int socket = *socketVariable;
    handover_.markBroken();
    stopReceiver();
    ::shutdown(socket, SHUT_RDWR);
    {
        // Once every caller has left its turn, none is between reading the socket and sending.
        std::array<AnswerHandover::Turn, AnswerHandover::kKindCount> turns;
        for (size_t kind = 0; kind < turns.size(); ++kind) {
            turns[kind] = handover_.takeTurn(kind);
        }
        std::lock_guard variable(variableMutex_);
        ::close(socket);
        socketVariable_ = nullptr;
    }
    handover_.clearHandler();
}

AnswerHandover::Outcome RemoteSession::call(size_t kind, std::span<const uint8_t> request,
                                            const AnswerHandover::CopyOut& copyOut,
                                            const std::function<void()>& afterSend) {
    std::chrono::milliseconds wait{};
    {
        std::lock_guard variable(variableMutex_);
        if (socketVariable_ == nullptr) {
            return AnswerHandover::Outcome::Broken;
        }
        wait = answerWait_;
    }
    // The whole call, the wait for its turn included, ends by the one limit.
    const auto deadline = AnswerHandover::Clock::now() + wait;
    const auto turn = handover_.takeTurn(kind, deadline);
    if (!turn.held()) {
        return AnswerHandover::Outcome::TimedOut;
    }
    uint64_t ticket = 0;
    {
        int socket = -1;
        {
            std::lock_guard variable(variableMutex_);
            if (socketVariable_ == nullptr) {
                return AnswerHandover::Outcome::Broken;
            }
            socket = *socketVariable_;
        }
        // Requests are noted in the order they go out.
        std::lock_guard sending(sendMutex_);
        const std::optional<uint64_t> noted = handover_.expect(kind);
        if (!noted) {
            return AnswerHandover::Outcome::Broken;
        }
        ticket = *noted;
        // A server that stops reading holds a send no longer than it would hold the answer.
        if (platform::sendExactly(socket, request.data(), request.size(), -1, deadline) !=
            platform::StreamResult::Done) {
            // A stream that took part of a request, or none after a failure, cannot go on.
            handover_.withdraw(ticket);
            handover_.markBroken();
            return AnswerHandover::Outcome::Broken;
        }
    }
    if (afterSend) {
        afterSend();
    }
    return handover_.await(kind, ticket, deadline, copyOut);
}

}  // namespace sentrim::snt
