#include "concurrent_server.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "board_queue.h"
#include "request_stream.h"
#include "sentrim/platform/unique_descriptor.h"
#include "sentrim/snt/protocol_answers.h"
#include "sentrim/snt/protocol_codes.h"
#include "sentrim/snt/protocol_items.h"
#include "server_requests.h"

namespace sentrim::tools {

namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueDescriptor;
namespace protocol = snt::protocol;

constexpr uint64_t kListeningTag = 0;
constexpr uint64_t kWakeTag = 1;
constexpr uint64_t kFirstConnection = 2;
// The largest answer (header and the error log): a request starts only when it has room.
constexpr size_t kLargestAnswer = protocol::kHeaderSize + protocol::kErrorLogLength;
// Sensor readings a connection gets on the loop thread in one turn; the others' turns come first.
constexpr int kReadingsPerTurn = 8;
// Events from the board not yet fanned out; more are dropped (the loop takes them at once, so
// this is reached only when the loop cannot run at all).
constexpr size_t kMaxPendingEvents = 4096;
// After an accept that failed for want of descriptors or memory, accepting rests this long.
constexpr auto kAcceptRest = std::chrono::milliseconds(100);

// A sensor reading: one short exchange with the driver. While a single connection is being served
// it is made on the loop thread itself (the hand-off to the board queue and back would cost more
// than the reading); while several wait, it goes to the board queue, whose threads keep exchanges
// with the driver under way side by side instead of one after another. Everything that goes
// through the firmware (system information, the error log, thresholds, writes) may take long and
// always goes to the board queue.
bool readsASensor(uint32_t code) {
    const auto request = protocol::decodeItemRequest(code);
    return request && request->operation == protocol::Operation::Read &&
           (request->item.subject == protocol::Subject::Temperature ||
            request->item.subject == protocol::Subject::Fan ||
            request->item.subject == protocol::Subject::Voltage);
}

std::string secondsText(std::chrono::milliseconds limit) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

}  // namespace

struct ConcurrentServer::Loop {
    struct Connection {
        uint64_t id = 0;
        UniqueDescriptor socket;
        sockaddr_in peer{};
        snt::RequestStream requests;
        std::deque<std::vector<uint8_t>> output;
        size_t outputBytes = 0;
        size_t sentOfFront = 0;
        bool atBoard = false;
        bool subscribed = false;
        uint32_t interest = 0;
        Clock::time_point lastRequest;
        Clock::time_point lastProgress;      // of its output, while some waits
        std::optional<std::string> closing;  // why it ends, once it does
    };

    const ConcurrentServerOptions& options;
    snt::ServerBoard& board;
    UniqueDescriptor listening;
    UniqueDescriptor epoll;
    UniqueDescriptor wake;
    std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections;
    uint64_t nextId = kFirstConnection;
    size_t subscribers = 0;
    std::optional<Clock::time_point> acceptResting;
    std::atomic<bool> stopping{false};
    std::mutex eventsMutex;
    std::vector<std::pair<uint32_t, uint32_t>> events;  // guarded by eventsMutex
    std::unique_ptr<BoardQueue> queue;
    size_t jobsAtBoard = 0;  // submitted to the queue and not taken back yet
    // This turn of the loop serves several connections, or some have requests at the board: the
    // sensor readings go to the board queue as well.
    bool crowded = false;
    snt::RequestHandlers readings;  // the sensor readings made on the loop thread
    // Connections with whole requests still buffered after their turn.
    std::deque<uint64_t> unfinished;
    std::thread thread;

    Loop(const ConcurrentServerOptions& serverOptions, snt::ServerBoard& serverBoard)
        : options(serverOptions),
          board(serverBoard),
          readings(serverBoard, serverOptions.base.readOnly, snt::EventForwarding{}) {}

    void signal() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
    }

    void log(snt::ServerEvent event, const sockaddr_in* peer, std::string_view detail) {
        if (options.base.log) {
            options.base.log(event, peer, detail);
        }
    }

    // The error-event handler of the server's subscription, on the board library's listener
    // thread: hands the event to the loop.
    static void forwardErrorEvent(uint32_t value0, uint32_t value1, uintptr_t context) {
        Loop& loop = *reinterpret_cast<Loop*>(context);
        {
            std::lock_guard lock(loop.eventsMutex);
            if (loop.events.size() >= kMaxPendingEvents) {
                return;
            }
            loop.events.emplace_back(value0, value1);
        }
        loop.signal();
    }

    void watch(int fd, uint64_t tag, uint32_t interest, int operation) {
        epoll_event event{};
        event.events = interest;
        event.data.u64 = tag;
        ::epoll_ctl(epoll.get(), operation, fd, &event);
    }

    void updateInterest(Connection& connection) {
        if (connection.closing) {
            return;
        }
        uint32_t interest = 0;
        if (!connection.requests.space().empty()) {
            interest |= EPOLLIN | EPOLLRDHUP;
        }
        if (!connection.output.empty()) {
            interest |= EPOLLOUT;
        }
        if (interest != connection.interest) {
            connection.interest = interest;
            watch(connection.socket.get(), connection.id, interest, EPOLL_CTL_MOD);
        }
    }

    void close(Connection& connection, std::string reason) {
        if (!connection.closing) {
            connection.closing = std::move(reason);
        }
    }

    // ---- Accepting ------------------------------------------------------------------------
    void acceptAll() {
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            UniqueDescriptor accepted(::accept4(listening.get(), reinterpret_cast<sockaddr*>(&peer),
                                                &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!accepted) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: rest rather than spin on a listening socket that
                    // stays readable.
                    acceptResting = Clock::now() + kAcceptRest;
                    watch(listening.get(), kListeningTag, 0, EPOLL_CTL_MOD);
                }
                return;  // EAGAIN: none left; anything else: the client gave up already
            }
            if (!snt::peerAllowed(options.base, peer)) {
                log(snt::ServerEvent::Refused, &peer, "not in the allowed networks");
                continue;
            }
            if (connections.size() >= options.maxClients) {
                // Clients that went away may not have been noticed yet: a burst of connections
                // that end at once is accepted before their ends are read.
                endDeadConnections();
            }
            if (connections.size() >= options.maxClients) {
                log(snt::ServerEvent::Refused, &peer,
                    "too many clients: " + std::to_string(connections.size()) +
                        " connected, the limit");
                refuse(accepted.get());
                continue;
            }
            const int noDelay = 1;
            ::setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            auto connection = std::make_unique<Connection>();
            connection->id = nextId++;
            connection->peer = peer;
            connection->lastRequest = Clock::now();
            connection->interest = EPOLLIN | EPOLLRDHUP;
            watch(accepted.get(), connection->id, connection->interest, EPOLL_CTL_ADD);
            connection->socket = std::move(accepted);
            log(snt::ServerEvent::Connected, &peer, {});
            connections.emplace(connection->id, std::move(connection));
        }
    }

    // Ends the connections whose client has gone, as far as the sockets tell now.
    void endDeadConnections() {
        std::vector<pollfd> sockets;
        std::vector<uint64_t> ids;
        for (const auto& [id, connection] : connections) {
            if (!connection->closing) {
                sockets.push_back(pollfd{connection->socket.get(), POLLRDHUP, 0});
                ids.push_back(id);
            }
        }
        if (::poll(sockets.data(), sockets.size(), 0) <= 0) {
            return;
        }
        for (size_t i = 0; i < sockets.size(); ++i) {
            if ((sockets[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                readFrom(*connections.at(ids[i]));
            }
        }
        sweep();
    }

    // Closes a connection past the limit without a reset: what the client sent already is read
    // first (closing a socket with unread bytes resets the connection).
    static void refuse(int socket) {
        std::array<uint8_t, 4096> scratch{};
        while (::recv(socket, scratch.data(), scratch.size(), MSG_DONTWAIT) > 0) {
        }
        ::shutdown(socket, SHUT_RDWR);
    }

    // ---- Reading and requests ---------------------------------------------------------------
    void readFrom(Connection& connection) {
        for (;;) {
            const std::span<uint8_t> space = connection.requests.space();
            if (space.empty() || connection.closing) {
                break;
            }
            const ssize_t got = ::recv(connection.socket.get(), space.data(), space.size(), 0);
            if (got > 0) {
                connection.requests.received(static_cast<size_t>(got));
                if (static_cast<size_t>(got) < space.size()) {
                    break;  // all there was
                }
                continue;
            }
            if (got == 0) {
                close(connection, "closed by the client");
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                close(connection,
                      errno == ECONNRESET ? "reset by the client" : "connection broken");
            }
            break;
        }
        serveRequests(connection);
    }

    // Serves the connection's next requests: sensor readings and the subscription requests at
    // once, up to a turn's worth, the others one at a time at the board.
    void serveRequests(Connection& connection) {
        int readingsThisTurn = 0;
        while (!connection.closing && !connection.atBoard &&
               connection.outputBytes + kLargestAnswer <= options.outputLimit) {
            if (readingsThisTurn == kReadingsPerTurn) {
                unfinished.push_back(connection.id);
                break;
            }
            snt::RequestStream::Request request;
            const snt::RequestStream::Status status = connection.requests.next(request);
            if (status == snt::RequestStream::Status::NeedMore) {
                break;
            }
            if (status == snt::RequestStream::Status::TooLong) {
                close(connection, "request longer than 2048 bytes");
                break;
            }
            connection.lastRequest = Clock::now();
            if (!request.answered) {
                continue;  // a code the server does not define: taken and dropped
            }
            if (protocol::isSubscriptionRequest(request.code)) {
                send(connection, subscription(connection, request.code).bytes());
                continue;
            }
            if (options.readingsOnLoop && !crowded && readsASensor(request.code)) {
                ++readingsThisTurn;
                send(connection, readings.handle(request.code, request.payload));
                continue;
            }
            connection.atBoard = true;
            ++jobsAtBoard;
            queue->submit(BoardQueue::Job{
                connection.id, request.code,
                std::vector<uint8_t>(request.payload.begin(), request.payload.end())});
        }
        updateInterest(connection);
    }

    // The connections whose turn ended with requests left: their next turn.
    void serveUnfinished() {
        std::deque<uint64_t> waiting;
        waiting.swap(unfinished);
        for (const uint64_t id : waiting) {
            if (const auto found = connections.find(id); found != connections.end()) {
                serveRequests(*found->second);
            }
        }
    }

    protocol::Message subscription(Connection& connection, uint32_t code) {
        if (code == protocol::kSubscribeEvents) {
            if (connection.subscribed ||
                (subscribers == 0 && board.subscribe(&Loop::forwardErrorEvent,
                                                     reinterpret_cast<uintptr_t>(this)) == 0)) {
                return protocol::failureAnswer(code);
            }
            connection.subscribed = true;
            ++subscribers;
            return protocol::answer(code);
        }
        if (!connection.subscribed) {
            return protocol::failureAnswer(code);
        }
        leaveSubscription(connection);
        return protocol::answer(code);
    }

    void leaveSubscription(Connection& connection) {
        if (!connection.subscribed) {
            return;
        }
        connection.subscribed = false;
        if (--subscribers == 0) {
            board.unsubscribe();
        }
    }

    void finishBoardWork() {
        for (BoardQueue::Finished& done : queue->takeFinished()) {
            --jobsAtBoard;
            const auto found = connections.find(done.connection);
            if (found == connections.end()) {
                continue;  // the client went away meanwhile
            }
            Connection& connection = *found->second;
            connection.atBoard = false;
            if (!done.answer.empty()) {
                send(connection, done.answer);
            }
            serveRequests(connection);
        }
    }

    // ---- Sending --------------------------------------------------------------------------
    // Queues one whole message and sends what the socket takes now.
    void send(Connection& connection, std::span<const uint8_t> message) {
        if (connection.closing) {
            return;
        }
        if (connection.outputBytes + message.size() > options.outputLimit) {
            close(connection, "client too slow: more than " + std::to_string(options.outputLimit) +
                                  " bytes wait for it");
            return;
        }
        if (connection.output.empty()) {
            connection.lastProgress = Clock::now();
        }
        connection.output.emplace_back(message.begin(), message.end());
        connection.outputBytes += message.size();
        flush(connection);
    }

    void flush(Connection& connection) {
        while (!connection.output.empty() && !connection.closing) {
            const std::vector<uint8_t>& front = connection.output.front();
            const ssize_t sent =
                ::send(connection.socket.get(), front.data() + connection.sentOfFront,
                       front.size() - connection.sentOfFront, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    close(connection, "connection broken");
                }
                break;
            }
            connection.lastProgress = Clock::now();
            connection.sentOfFront += static_cast<size_t>(sent);
            connection.outputBytes -= static_cast<size_t>(sent);
            if (connection.sentOfFront < front.size()) {
                break;  // the socket is full for now
            }
            connection.output.pop_front();
            connection.sentOfFront = 0;
        }
        updateInterest(connection);
    }

    void fanOutEvents() {
        std::vector<std::pair<uint32_t, uint32_t>> pending;
        {
            std::lock_guard lock(eventsMutex);
            pending.swap(events);
        }
        for (const auto& [value0, value1] : pending) {
            const protocol::Message message = protocol::errorEventMessage(value0, value1);
            for (auto& [id, connection] : connections) {
                if (connection->subscribed) {
                    send(*connection, message.bytes());
                }
            }
        }
    }

    // ---- Time limits and the end of connections
    // ------------------------------------------------
    std::optional<Clock::time_point> idleDeadline(const Connection& connection) const {
        if (options.base.idleLimit.count() <= 0 || connection.subscribed || connection.atBoard ||
            !connection.output.empty()) {
            return std::nullopt;
        }
        return connection.lastRequest + options.base.idleLimit;
    }

    std::optional<Clock::time_point> sendDeadline(const Connection& connection) const {
        if (connection.output.empty()) {
            return std::nullopt;
        }
        return connection.lastProgress + options.sendLimit;
    }

    void enforceLimits() {
        const auto now = Clock::now();
        if (acceptResting && now >= *acceptResting) {
            acceptResting.reset();
            watch(listening.get(), kListeningTag, EPOLLIN, EPOLL_CTL_MOD);
        }
        for (auto& [id, connection] : connections) {
            if (const auto idle = idleDeadline(*connection); idle && now >= *idle) {
                close(*connection, "idle limit reached");
            } else if (const auto sending = sendDeadline(*connection); sending && now >= *sending) {
                close(*connection,
                      "client too slow: nothing read for " + secondsText(options.sendLimit));
            }
        }
    }

    // Ends the connections marked closing: their subscription, their socket, a log line.
    void sweep() {
        for (auto it = connections.begin(); it != connections.end();) {
            Connection& connection = *it->second;
            if (!connection.closing) {
                ++it;
                continue;
            }
            leaveSubscription(connection);
            const sockaddr_in peer = connection.peer;
            const std::string reason = *connection.closing;
            it = connections.erase(it);  // closes the socket, which leaves the epoll set
            log(snt::ServerEvent::Disconnected, &peer, reason);
        }
    }

    int waitMilliseconds() const {
        if (!unfinished.empty()) {
            return 0;
        }
        std::optional<Clock::time_point> next = acceptResting;
        for (const auto& [id, connection] : connections) {
            for (const auto& deadline : {idleDeadline(*connection), sendDeadline(*connection)}) {
                if (deadline && (!next || *deadline < *next)) {
                    next = deadline;
                }
            }
        }
        if (!next) {
            return -1;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }

    void run() {
        log(snt::ServerEvent::Started, nullptr, {});
        std::array<epoll_event, 64> ready{};
        while (!stopping.load()) {
            const int count = ::epoll_wait(epoll.get(), ready.data(),
                                           static_cast<int>(ready.size()), waitMilliseconds());
            crowded = jobsAtBoard > 0 || count > 1 || !unfinished.empty();
            for (int i = 0; i < count; ++i) {
                const uint64_t tag = ready[i].data.u64;
                if (tag == kListeningTag) {
                    acceptAll();
                    continue;
                }
                if (tag == kWakeTag) {
                    uint64_t counted = 0;
                    [[maybe_unused]] const ssize_t got =
                        ::read(wake.get(), &counted, sizeof counted);
                    continue;
                }
                const auto found = connections.find(tag);
                if (found == connections.end()) {
                    continue;
                }
                Connection& connection = *found->second;
                const uint32_t happened = ready[i].events;
                if ((happened & EPOLLOUT) != 0) {
                    flush(connection);
                    serveRequests(connection);
                }
                if ((happened & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
                    readFrom(connection);
                    if ((happened & (EPOLLHUP | EPOLLERR)) != 0) {
                        close(connection, "connection broken");
                    }
                }
            }
            finishBoardWork();
            serveUnfinished();
            fanOutEvents();
            enforceLimits();
            sweep();
        }
        for (auto& [id, connection] : connections) {
            close(*connection, "server stopping");
        }
        sweep();
    }
};

ConcurrentServer::ConcurrentServer(ConcurrentServerOptions options, snt::ServerBoard& board)
    : options_(std::move(options)), board_(board) {}

ConcurrentServer::~ConcurrentServer() {
    stop();
}

bool ConcurrentServer::start(int32_t port) {
    if (loop_ || port < 0 || port > 65535) {
        errno = loop_ ? EALREADY : EINVAL;
        return false;
    }
    auto loop = std::make_unique<Loop>(options_, board_);
    loop->listening.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!loop->listening) {
        return false;
    }
    const int on = 1;
    ::setsockopt(loop->listening.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(loop->listening.get(), reinterpret_cast<const sockaddr*>(&address),
               sizeof address) != 0 ||
        ::listen(loop->listening.get(), SOMAXCONN) != 0) {
        return false;
    }
    if (!board_.parameterStoreReadable()) {
        errno = EIO;
        return false;
    }
    loop->epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
    loop->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!loop->epoll || !loop->wake) {
        return false;
    }
    loop->watch(loop->listening.get(), kListeningTag, EPOLLIN, EPOLL_CTL_ADD);
    loop->watch(loop->wake.get(), kWakeTag, EPOLLIN, EPOLL_CTL_ADD);
    Loop* const running = loop.get();
    try {
        loop->queue =
            std::make_unique<BoardQueue>(board_, options_.base.readOnly, options_.boardThreads,
                                         [running] { running->signal(); });
        loop->thread = std::thread(&Loop::run, running);
    } catch (const std::system_error& error) {
        loop->queue.reset();
        errno = error.code().value();
        return false;
    }
    loop_ = std::move(loop);
    return true;
}

uint16_t ConcurrentServer::port() const {
    if (!loop_) {
        return 0;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(loop_->listening.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
}

void ConcurrentServer::stop() {
    if (!loop_) {
        return;
    }
    loop_->stopping.store(true);
    loop_->signal();
    loop_->thread.join();
    // Requests still at the board end before the board queue goes; their answers are dropped.
    loop_->queue.reset();
    loop_->log(snt::ServerEvent::Stopped, nullptr, {});
    loop_.reset();
}

}  // namespace sentrim::tools
