/*
 * Runs a socket server on a background thread that turns the bytes of one connection at a time
 * into queued requests and descriptors. The thread accepts, reads and assembles frames, lets the
 * responder answer, then queues the request and wakes waiting tests through one condition
 * variable. mutex_ guards the queues and the connection's state, while sendMutex_ keeps replies
 * from the test and from the responder from mixing. An eventfd ends both waits of the thread, and
 * the destructor joins it before closing what it uses.
 */
#include "scripted_device_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sentrim/platform/device_frame.h"
#include "sentrim/platform/unix_socket.h"

namespace sentrim::platform::test_support {

namespace {

// Waits until `fd` is readable; false when the stop descriptor fired first or poll failed.
bool waitReadable(int fd, int stopFd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int rc;
    do {
        rc = ::poll(fds, 2, -1);
    } while (rc < 0 && errno == EINTR);
    // The stop descriptor wins even when both are ready. A hangup or error on `fd` also counts as
    // readable, so the call that follows finds it.
    return rc > 0 && fds[1].revents == 0;
}

}  // namespace

ScriptedDeviceServer::ScriptedDeviceServer(const std::string& path, Responder responder)
    : responder_(std::move(responder)) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    listenFd_ = listenUnixSocket(path);
    if (listenFd_ >= 0 && stopFd_ >= 0) {
        // Started last, since serve() uses both descriptors from its first step.
        thread_ = std::thread([this] { serve(); });
    }
}

ScriptedDeviceServer::~ScriptedDeviceServer() {
    const uint64_t one = 1;
    // Nothing reads this counter, so it stays readable and stops the thread in whichever loop it
    // is waiting.
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    if (thread_.joinable()) {
        thread_.join();
    }
    closeQuietly(connectionFd_);
    closeQuietly(listenFd_);
    closeQuietly(stopFd_);
    // Only descriptors no test has taken are still queued; the others belong to their takers.
    for (const int fd : descriptors_) {
        closeQuietly(fd);
    }
}

void ScriptedDeviceServer::serve() {
    for (;;) {
        if (!waitReadable(listenFd_, stopFd_)) {
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // The previous connection stays open until this point, so its number cannot be reused
            // while connectionFd_ still holds it.
            closeQuietly(connectionFd_);
            connectionFd_ = fd;
            endOfStream_ = false;
            ++connections_;
        }
        if (!serveConnection(fd)) {
            return;
        }
        std::lock_guard lock(mutex_);
        endOfStream_ = true;
        changed_.notify_all();
    }
}

bool ScriptedDeviceServer::serveConnection(int fd) {
    FrameAssembler assembler(kRequestHeaderSize - 4 + kMaxFramePayload);
    for (;;) {
        if (!waitReadable(fd, stopFd_)) {
            return false;
        }
        const std::span<uint8_t> space = assembler.prepare(assembler.bytesWanted());
        int received[kMaxReceivedDescriptors];
        size_t receivedCount = 0;
        const ssize_t n =
            receiveSomeWithDescriptors(fd, space.data(), space.size(), received, receivedCount);
        // Stored before the bytes are looked at, so a descriptor is already queued when the
        // request it came with appears.
        if (receivedCount > 0) {
            std::lock_guard lock(mutex_);
            descriptors_.insert(descriptors_.end(), received, received + receivedCount);
            changed_.notify_all();
        }
        if (n <= 0) {
            return true;
        }
        assembler.commit(static_cast<size_t>(n));
        std::span<const uint8_t> body;
        FrameAssembler::Status status;
        // One read may bring several frames or only part of one, so complete frames are drained
        // before reading again.
        while ((status = assembler.next(body)) == FrameAssembler::Status::kFrame) {
            const std::optional<RequestFrame> frame = decodeRequest(body);
            if (!frame) {
                continue;
            }
            ReceivedRequest request{frame->requestId, frame->controlCode, frame->outputCapacity,
                                    frame->malformed,
                                    std::vector<uint8_t>(frame->input.begin(), frame->input.end())};
            // Called without mutex_ held, because reply() locks it and it is not recursive. The
            // request is queued even when answered, and only after the answer was sent.
            if (responder_) {
                if (const std::optional<ScriptedReply> answer = responder_(request)) {
                    reply(request.requestId, answer->status, answer->output);
                }
            }
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
            changed_.notify_all();
        }
        if (status == FrameAssembler::Status::kBroken) {
            return true;
        }
    }
}

std::optional<ReceivedRequest> ScriptedDeviceServer::nextRequest(
    std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return !requests_.empty(); })) {
        return std::nullopt;
    }
    ReceivedRequest request = std::move(requests_.front());
    // Taking a request removes it, so each is handed out once, in order of arrival.
    requests_.pop_front();
    return request;
}

bool ScriptedDeviceServer::reply(uint32_t requestId, uint32_t status,
                                 std::span<const uint8_t> output) {
    std::vector<uint8_t> frame;
    encodeReply(frame, requestId, status, output);
    return sendRaw(frame);
}

bool ScriptedDeviceServer::sendRaw(std::span<const uint8_t> bytes, size_t piece) {
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = connectionFd_;
    }
    // A piece of 0 would never use up the bytes and the loop would not end.
    if (fd < 0 || piece == 0) {
        return false;
    }
    // Held for the whole send, so frames stay unbroken. mutex_ is already free, so a slow send
    // does not hold up the receiving thread. For example, 10 bytes in pieces of 4 go out as 4, 4
    // and 2 with two pauses.
    std::lock_guard lock(sendMutex_);
    while (!bytes.empty()) {
        const size_t count = std::min(piece, bytes.size());
        if (!sendAll(fd, bytes.data(), count)) {
            return false;
        }
        bytes = bytes.subspan(count);
        if (!bytes.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

int ScriptedDeviceServer::nextDescriptor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return !descriptors_.empty(); })) {
        return -1;
    }
    const int fd = descriptors_.front();
    descriptors_.pop_front();
    return fd;
}

int ScriptedDeviceServer::connections() {
    std::lock_guard lock(mutex_);
    return connections_;
}

void ScriptedDeviceServer::disconnect() {
    std::lock_guard lock(mutex_);
    // Shut down, not closed: the serving thread may be waiting on this descriptor, and it then
    // reads the end of the stream and sets endOfStream_.
    if (connectionFd_ >= 0) {
        ::shutdown(connectionFd_, SHUT_RDWR);
    }
}

bool ScriptedDeviceServer::waitForEndOfStream(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The flag stays set until the next connection is accepted, so a wait that begins after the
    // end returns at once.
    return changed_.wait_for(lock, timeout, [this] { return endOfStream_; });
}

}  // namespace sentrim::platform::test_support
