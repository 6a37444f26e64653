#include "server_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>

#include "request_stream.h"
#include "sentrim/platform/stream_io.h"
#include "sentrim/snt/protocol_answers.h"
#include "server_requests.h"

namespace sentrim::snt {

using namespace protocol;
using platform::StreamResult;

namespace {

// How long one message may take to go out before the connection counts as broken: a client that
// reads nothing must not hold the handler, or the listener thread sending it an event, forever.
constexpr std::chrono::seconds kSendLimit{15};

// The connection being served, for the forwarding routine (one at a time per process).
std::mutex servingMutex;
ServerConnection* serving = nullptr;

std::string whyEnded(StreamResult result) {
    switch (result) {
        case StreamResult::Closed:
            return "closed by the client";
        case StreamResult::TimedOut:
            return "idle limit reached";
        case StreamResult::Woken:
            return "server stopping";
        case StreamResult::Failed:
            return errno == ECONNRESET ? "reset by the client" : "connection broken";
        default:
            return "connection broken";
    }
}

}  // namespace

ServerConnection::ServerConnection(int socket, ServerBoard& board, const ServerOptions& options,
                                   int wakeFd, const std::atomic<bool>& stopping)
    : socket_(socket), board_(board), options_(options), wakeFd_(wakeFd), stopping_(stopping) {}

ServerConnection::~ServerConnection() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

std::string ServerConnection::serve() {
    {
        std::lock_guard lock(servingMutex);
        serving = this;
    }
    const std::string reason = serveRequests();
    // The subscription's context is socket_: end it before the variable goes away. This ends
    // whatever subscription the process holds, as a client's close does.
    board_.unsubscribe();
    {
        // Waits for an event being sent right now; none is sent on this connection afterwards.
        std::lock_guard lock(servingMutex);
        serving = nullptr;
    }
    ::close(socket_);
    socket_ = -1;
    return reason;
}

std::string ServerConnection::serveRequests() {
    RequestHandlers handlers(board_, options_.readOnly,
                             EventForwarding{&ServerConnection::forwardErrorEvent,
                                             reinterpret_cast<uintptr_t>(&socket_)});
    bool subscribed = false;
    // What arrived and is not handled yet: the header block and message buffer of the requests.
    RequestStream requests;
    auto lastRequest = std::chrono::steady_clock::now();
    while (!stopping_.load()) {
        RequestStream::Request request;
        const RequestStream::Status status = requests.next(request);
        if (status == RequestStream::Status::TooLong) {
            return "request longer than 2048 bytes";
        }
        if (status == RequestStream::Status::Request) {
            lastRequest = std::chrono::steady_clock::now();
            if (!request.answered) {
                continue;  // a code the server does not define: taken and dropped
            }
            const std::span<const uint8_t> answer = handlers.handle(request.code, request.payload);
            if (isSubscriptionRequest(request.code) &&
                decodeHeader(answer)->code == kSubscriptionAnswer) {
                subscribed = request.code == kSubscribeEvents;
            }
            if (!sendWhole(answer)) {
                return "connection broken";
            }
            continue;
        }
        // More bytes are needed: whatever has arrived is taken with one read. A client that sends
        // part of a request and stops leaves the handler waiting in poll (up to the idle limit),
        // never spinning.
        platform::StreamDeadline deadline;
        if (options_.idleLimit.count() > 0 && !subscribed) {
            deadline = lastRequest + options_.idleLimit;
        }
        if (const StreamResult waited = platform::waitReadable(socket_, wakeFd_, deadline);
            waited != StreamResult::Done) {
            return whyEnded(waited);
        }
        const std::span<uint8_t> space = requests.space();
        const ssize_t got = ::recv(socket_, space.data(), space.size(), MSG_DONTWAIT);
        if (got > 0) {
            requests.received(static_cast<size_t>(got));
        } else if (got == 0) {
            return whyEnded(StreamResult::Closed);
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return whyEnded(StreamResult::Failed);
        }
    }
    return "server stopping";
}

bool ServerConnection::sendWhole(std::span<const uint8_t> bytes) {
    std::lock_guard lock(sendMutex_);
    if (broken_) {
        return false;
    }
    const StreamResult sent = platform::sendExactly(socket_, bytes.data(), bytes.size(), wakeFd_,
                                                    std::chrono::steady_clock::now() + kSendLimit);
    if (sent != StreamResult::Done) {
        // A message may have gone out in part: nothing else may follow it on this stream.
        broken_ = true;
        ::shutdown(socket_, SHUT_RDWR);
        return false;
    }
    return true;
}

void ServerConnection::forwardErrorEvent(uint32_t value0, uint32_t value1, uintptr_t context) {
    std::lock_guard lock(servingMutex);
    if (serving == nullptr || reinterpret_cast<uintptr_t>(&serving->socket_) != context) {
        return;
    }
    serving->sendWhole(errorEventMessage(value0, value1).bytes());
}

}  // namespace sentrim::snt
