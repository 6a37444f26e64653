/*
 * Carries many requests at once over one stream socket and matches replies to them by request id.
 * Each caller registers a Pending entry before sending, then waits in awaitLocked(), where one
 * waiting thread at a time reads the socket for all of them and the rest sleep on changed_. mutex_
 * guards the entries and the broken state, while writeMutex_ keeps each frame whole on the wire. A
 * send failure, a missed request deadline or an undecodable reply breaks the whole connection and
 * completes every unfinished entry with the first error.
 */
#include "sentrim/platform/device_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sentrim/platform/unix_socket.h"

namespace sentrim::platform {

std::shared_ptr<DeviceConnection> DeviceConnection::open(const std::string& path,
                                                         std::chrono::milliseconds requestTimeout) {
    const int fd = connectUnixSocket(path);
    if (fd < 0) {
        return nullptr;
    }
    // Non-blocking, so neither wake() nor the reader that drains the counter can stall on it.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        closeQuietly(fd);
        return nullptr;
    }
    // Must be owned by a shared_ptr, because submit() calls shared_from_this().
    return std::shared_ptr<DeviceConnection>(new DeviceConnection(fd, wakeFd, requestTimeout));
}

// The assembler's limit is the largest reply body: the length word does not count itself, hence
// the 4 taken off the header.
DeviceConnection::DeviceConnection(int fd, int wakeFd, std::chrono::milliseconds requestTimeout)
    : fd_(fd),
      wakeFd_(wakeFd),
      requestTimeout_(requestTimeout),
      assembler_(kReplyHeaderSize - 4 + kMaxFramePayload) {}

// The limit is fixed when the request is made, so later waits on it do not extend it. A request
// that waits for an event has none, because its reply may take arbitrarily long.
DeviceConnection::Deadline DeviceConnection::deadlineFor(RequestKind kind) const {
    if (kind == RequestKind::kWaitsForEvent) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::now() + requestTimeout_;
}

DeviceConnection::~DeviceConnection() {
    ::close(fd_);
    ::close(wakeFd_);
}

bool DeviceConnection::broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
}

// Requests in flight complete with ECANCELED, and later ones are refused with it, unless an
// earlier error had already broken the connection.
void DeviceConnection::close() {
    std::lock_guard lock(mutex_);
    markBrokenLocked(ECANCELED);
}

// The caller holds mutex_. The first error wins: a timeout noticed after close() still reports
// ECANCELED. Entries already done keep their results.
void DeviceConnection::markBrokenLocked(int error) {
    if (!broken_) {
        broken_ = true;
        brokenError_ = error;
        // Wakes a reader blocked in recv; the descriptor itself stays valid until destruction.
        ::shutdown(fd_, SHUT_RDWR);
    }
    for (Pending* p : pending_) {
        if (!p->done) {
            p->done = true;
            p->result = ControlResult{false, 0, brokenError_};
        }
    }
    changed_.notify_all();
    wake();
}

// The result can be ignored: the write would fail with EAGAIN only when the counter is nearly
// full, and then the descriptor is already readable.
void DeviceConnection::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Stores the address of `pending`, which must stay put until it is unregistered. Call it before
// sending, or the reply could arrive while no entry matches it. On a broken connection it fails
// with that connection's error in errno.
bool DeviceConnection::registerPending(Pending& pending) {
    std::lock_guard lock(mutex_);
    if (broken_) {
        errno = brokenError_;
        return false;
    }
    pending.id = nextId_++;
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped.
    if (nextId_ == 0) {
        nextId_ = 1;
    }
    pending_.push_back(&pending);
    return true;
}

// Finding nothing is normal: an AsyncControl whose registration was refused still comes here from
// its destructor.
void DeviceConnection::unregisterLocked(const Pending& pending) {
    const auto it = std::find(pending_.begin(), pending_.end(), &pending);
    if (it != pending_.end()) {
        pending_.erase(it);
    }
}

bool DeviceConnection::sendRequest(uint32_t id, uint32_t code, std::span<const uint8_t> input,
                                   uint32_t outputCapacity, int descriptor) {
    // A buffer of the call's own: a thread's objects are gone by the time a library's unload hook
    // runs, and that hook may still send a request (libkbio releases its transfer area there).
    std::vector<uint8_t> frame;
    encodeRequest(frame, id, code, input, outputCapacity);
    // Held for the whole frame, so that frames of different threads cannot mix. It is not mutex_,
    // so replies can still be dispatched while a send blocks.
    std::lock_guard lock(writeMutex_);
    if (descriptor >= 0) {
        return sendAllWithDescriptor(fd_, frame.data(), frame.size(), descriptor);
    }
    return sendAll(fd_, frame.data(), frame.size());
}

// `output` is written by whichever thread dispatches the reply, so it must stay valid until this
// returns. A timeout here fails every other request on the connection too.
ControlResult DeviceConnection::control(uint32_t code, std::span<const uint8_t> input,
                                        std::span<uint8_t> output, int descriptor) {
    if (input.size() > kMaxFramePayload || output.size() > kMaxFramePayload) {
        return ControlResult{false, 0, EINVAL};
    }
    Pending pending;
    pending.output = output;
    if (!registerPending(pending)) {
        return ControlResult{false, 0, errno};
    }
    const Deadline deadline = deadlineFor(RequestKind::kBounded);
    const bool sent =
        sendRequest(pending.id, code, input, static_cast<uint32_t>(output.size()), descriptor);
    // Saved before locking, as later calls may overwrite errno.
    const int sendError = errno;
    std::unique_lock lock(mutex_);
    if (!sent) {
        // This also completes `pending` with the error, so the wait below returns at once.
        markBrokenLocked(sendError);
    }
    if (!awaitLocked(lock, pending, deadline, false)) {
        markBrokenLocked(ETIMEDOUT);
    }
    // `pending` lives on this stack. The lock is still held since the wait ended, so no dispatcher
    // can reach the entry between its last use and its removal.
    unregisterLocked(pending);
    return pending.result;
}

void DeviceConnection::controlBatch(std::span<BatchedControl> batch) {
    // Sent in parts small enough for the socket's buffers to hold a part's requests and replies:
    // the caller reads no reply before its whole part is sent, and the device stops reading a
    // connection whose replies pile up.
    constexpr size_t kPartBytes = 16 * 1024;
    while (!batch.empty()) {
        size_t count = 0;
        size_t bytes = 0;
        // The body runs before the size test, so a control larger than a part still goes out,
        // alone. With 100 bytes in and 100 out, a control counts 20 + 100 + 16 + 100 = 236 bytes,
        // so 69 of them (16284) fit in a part and a 70th (16520) does not.
        do {
            bytes += kRequestHeaderSize + batch[count].input.size() + kReplyHeaderSize +
                     batch[count].output.size();
            ++count;
        } while (count < batch.size() && bytes + kRequestHeaderSize + batch[count].input.size() +
                                                 kReplyHeaderSize + batch[count].output.size() <=
                                             kPartBytes);
        // False means that a control of this part was refused before sending, not that one failed
        // afterwards. After a failure in flight the loop goes on, and the next part is refused by
        // registerPending().
        if (!controlBatchPart(batch.first(count))) {
            for (BatchedControl& control : batch.subspan(count)) {
                control.result = ControlResult{false, 0, ECANCELED};
            }
            return;
        }
        batch = batch.subspan(count);
    }
}

bool DeviceConnection::controlBatchPart(std::span<BatchedControl> part) {
    // Sized once and never grown, because pending_ holds pointers to these elements.
    std::vector<Pending> pending(part.size());
    std::vector<uint8_t> frames;
    // A control that cannot be sent fails as control() would have failed it (one too large with
    // EINVAL, one on a broken connection with the connection's error); the rest of the batch,
    // which must not go ahead of it, is not sent either.
    size_t registered = 0;
    int refusal = 0;
    for (; registered < part.size(); ++registered) {
        BatchedControl& control = part[registered];
        if (control.input.size() > kMaxFramePayload || control.output.size() > kMaxFramePayload) {
            refusal = EINVAL;
            break;
        }
        pending[registered].output = control.output;
        if (!registerPending(pending[registered])) {
            refusal = errno;
            break;
        }
        encodeRequest(frames, pending[registered].id, control.code, control.input,
                      static_cast<uint32_t>(control.output.size()));
    }
    // If the third of four controls is too large, the first two are still sent, the third gets
    // EINVAL and the fourth ECANCELED.
    for (size_t i = registered; i < part.size(); ++i) {
        part[i].result = ControlResult{false, 0, i == registered ? refusal : ECANCELED};
    }
    if (registered > 0) {
        // One deadline covers the whole part, not each control in turn.
        const Deadline deadline = deadlineFor(RequestKind::kBounded);
        bool sent;
        {
            std::lock_guard lock(writeMutex_);
            sent = sendAll(fd_, frames.data(), frames.size());
        }
        const int sendError = errno;
        std::unique_lock lock(mutex_);
        if (!sent) {
            markBrokenLocked(sendError);
        }
        // Replies may come in any order: waiting for one entry also completes the others whose
        // replies are read meanwhile. After a timeout all entries are done, so the remaining waits
        // return immediately.
        for (size_t i = 0; i < registered; ++i) {
            if (!awaitLocked(lock, pending[i], deadline, false)) {
                markBrokenLocked(ETIMEDOUT);
            }
        }
        for (size_t i = 0; i < registered; ++i) {
            unregisterLocked(pending[i]);
            part[i].result = pending[i].result;
        }
    }
    return registered == part.size();
}

// Returns once the request is sent; the reply is read only while some thread waits on this
// connection. Null with errno set on failure.
std::shared_ptr<AsyncControl> DeviceConnection::submit(uint32_t code,
                                                       std::span<const uint8_t> input,
                                                       uint32_t outputCapacity, RequestKind kind,
                                                       int descriptor) {
    if (input.size() > kMaxFramePayload || outputCapacity > kMaxFramePayload) {
        errno = EINVAL;
        return nullptr;
    }
    std::shared_ptr<AsyncControl> control(
        new AsyncControl(shared_from_this(), outputCapacity, deadlineFor(kind)));
    if (!registerPending(control->pending_)) {
        return nullptr;
    }
    if (!sendRequest(control->pending_.id, code, input, outputCapacity, descriptor)) {
        const int error = errno;
        // This guard is destroyed before `control`, whose destructor takes the same mutex; the
        // reverse order would deadlock.
        std::lock_guard lock(mutex_);
        markBrokenLocked(error);
        errno = error;
        return nullptr;
    }
    return control;
}

// Called with `lock` held and returns with it held, but gives it up while sleeping or reading.
// True means done or signalled, false that the deadline passed with neither.
bool DeviceConnection::awaitLocked(std::unique_lock<std::mutex>& lock, Pending& pending,
                                   Deadline deadline, bool interruptible) {
    while (!pending.done && !pending.signalled) {
        if (readerActive_) {
            if (!deadline) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, *deadline) == std::cv_status::timeout &&
                       !pending.done && !pending.signalled) {
                return false;
            }
            continue;
        }
        // Only the thread that set this flag reads into assembler_, which makes it possible to
        // drop the mutex during the read.
        readerActive_ = true;
        lock.unlock();
        const ReadOutcome outcome = readOnce(deadline, interruptible);
        const int readError = errno;
        lock.lock();
        readerActive_ = false;
        if (outcome == ReadOutcome::kClosed) {
            markBrokenLocked(readError == 0 ? ECONNRESET : readError);
        } else if (outcome == ReadOutcome::kData) {
            dispatchLocked();
        }
        // Another waiter may take over the reader role now.
        changed_.notify_all();
        // Only this caller gives up; others may have later deadlines and carry on reading. A
        // wake-up simply goes round the loop to look at the flags again.
        if (outcome == ReadOutcome::kTimedOut && !pending.done && !pending.signalled) {
            return false;
        }
    }
    return true;
}

// Runs without mutex_, for the thread holding the reader role. It makes at most one receive, so
// awaitLocked() can check its flags between reads.
DeviceConnection::ReadOutcome DeviceConnection::readOnce(Deadline deadline, bool interruptible) {
    if (deadline || interruptible) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int timeoutMs = -1;
        if (deadline) {
            // Rounded up, so that a remaining 0.4 ms waits 1 ms instead of timing out early. A
            // deadline already past gives 0, which still picks up data that is waiting.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            timeoutMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
        }
        int rc;
        do {
            rc = ::poll(fds, 2, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            return ReadOutcome::kClosed;
        }
        if (rc == 0) {
            return ReadOutcome::kTimedOut;
        }
        // Socket data goes before a wake-up; the undrained counter then makes the next poll return
        // at once.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            uint64_t count;
            // Resets the counter, merging several wake-ups into one. Left unread, it would make
            // every later poll return immediately.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
            return ReadOutcome::kWoken;
        }
    }
    const std::span<uint8_t> space = assembler_.prepare(assembler_.bytesWanted());
    const ssize_t n = receiveSome(fd_, space.data(), space.size());
    if (n <= 0) {
        if (n == 0) {
            // A receive that returns 0 does not set errno, which awaitLocked() takes as the
            // reason.
            errno = ECONNRESET;
        }
        return ReadOutcome::kClosed;
    }
    assembler_.commit(static_cast<size_t>(n));
    return ReadOutcome::kData;
}

// Handles every complete frame, as one read may bring several; a partial one stays in the
// assembler for the next read. The caller holds mutex_.
void DeviceConnection::dispatchLocked() {
    std::span<const uint8_t> body;
    for (;;) {
        const FrameAssembler::Status status = assembler_.next(body);
        if (status == FrameAssembler::Status::kNeedMore) {
            return;
        }
        const std::optional<ReplyFrame> reply =
            status == FrameAssembler::Status::kFrame ? decodeReply(body) : std::nullopt;
        if (!reply) {
            markBrokenLocked(EPROTO);
            return;
        }
        const auto it = std::find_if(pending_.begin(), pending_.end(),
                                     [&](const Pending* p) { return p->id == reply->requestId; });
        if (it == pending_.end() || (*it)->done) {
            continue;  // a reply nobody waits for any more
        }
        Pending& p = **it;
        p.done = true;
        // Nothing is copied from a reply larger than the caller's buffer. Only that request fails,
        // since the frame itself was sound and the stream is still in step.
        if (reply->output.size() > p.output.size()) {
            p.result = ControlResult{false, 0, EPROTO};
        } else if (reply->status != 0) {
            p.result = ControlResult{false, 0, static_cast<int>(reply->status)};
        } else {
            std::copy(reply->output.begin(), reply->output.end(), p.output.begin());
            p.result = ControlResult{true, static_cast<uint32_t>(reply->output.size()), 0};
        }
    }
}

AsyncControl::AsyncControl(std::shared_ptr<DeviceConnection> connection, uint32_t outputCapacity,
                           DeviceConnection::Deadline deadline)
    : connection_(std::move(connection)), deadline_(deadline), buffer_(outputCapacity) {
    // The reply is written straight into buffer_, which must therefore not be resized while the
    // entry is registered.
    pending_.output = buffer_;
}

// Once the entry is removed, a late reply is dropped instead of being written into freed memory.
// The guard is released before connection_ is, which may be the last reference.
AsyncControl::~AsyncControl() {
    std::lock_guard lock(connection_->mutex_);
    connection_->unregisterLocked(pending_);
}

// A short wait leaves the request running: with a 5 s limit, wait(100 ms) returns kTimedOut and
// may be called again. When the request's own limit passes, the connection breaks, which completes
// the entry, so the answer is kCompleted with an error in result().
AsyncControl::WaitResult AsyncControl::wait(std::optional<std::chrono::milliseconds> timeout) {
    DeviceConnection::Deadline deadline = deadline_;
    if (timeout) {
        const auto waitEnds = std::chrono::steady_clock::now() + *timeout;
        deadline = deadline ? std::min(*deadline, waitEnds) : waitEnds;
    }
    std::unique_lock lock(connection_->mutex_);
    const bool finished = connection_->awaitLocked(lock, pending_, deadline, true);
    if (!finished && deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
        connection_->markBrokenLocked(ETIMEDOUT);
    }
    // Each wait uses up the signal, even when completion takes precedence over it.
    const bool wasSignalled = pending_.signalled;
    pending_.signalled = false;
    if (pending_.done) {
        return WaitResult::kCompleted;
    }
    return finished && wasSignalled ? WaitResult::kSignalled : WaitResult::kTimedOut;
}

// The flag stays set until a wait sees it, so a signal sent before wait() is not lost. The waiter
// may be asleep on changed_ or polling as the reader, hence both wake-ups.
void AsyncControl::signal() {
    std::lock_guard lock(connection_->mutex_);
    pending_.signalled = true;
    connection_->changed_.notify_all();
    connection_->wake();
}

bool AsyncControl::completed() const {
    std::lock_guard lock(connection_->mutex_);
    return pending_.done;
}

ControlResult AsyncControl::result() const {
    std::lock_guard lock(connection_->mutex_);
    return pending_.result;
}

// Empty until the request is done, and after a failure. The view points into this object and must
// not outlive it.
std::span<const uint8_t> AsyncControl::output() const {
    std::lock_guard lock(connection_->mutex_);
    return {buffer_.data(), pending_.done ? pending_.result.bytesReturned : 0u};
}

}  // namespace sentrim::platform
