/*
 * Keeps a session to a remote board open across sampling cycles and opens it again after a loss.
 * beginCycle() connects when an attempt is due, the reading methods go through the session's
 * source, and endCycle() judges from their results whether to keep the session or drop it and
 * wait. stop() interrupts a pending connect or shuts the live session down, and the cycle's own
 * thread then cleans up. The link's mutex covers the status text and the two pointers stop() works
 * on; each connect has a second mutex of its own.
 */
#include "remote_board_link.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "api_sensor_source.h"

namespace sentrim::app {

namespace {

// The connect's errno value: the session API sets the bit 0x20000000 of the failure's code.
int connectFailure(int error) {
    constexpr int kApplicationBit = 0x20000000;
    // The bit is taken off so that connectFailed() can compare with plain errno values: 0x20000000
    // | ECONNREFUSED becomes ECONNREFUSED.
    return (error & kApplicationBit) != 0 ? error ^ kApplicationBit : error;
}

}  // namespace

// Shared between the link and the thread that runs the connect, so that either may go first:
// the session API writes the socket variable for as long as the connect runs, and the session
// argument stays its address until the session is closed.
struct RemoteBoardLink::PendingSession {
    // Guards the two flags, the result and the error. The socket variable is written without it,
    // so the link uses that only once `finished` is set.
    std::mutex mutex;
    std::condition_variable returned;
    bool finished = false;   // the connect has returned
    bool abandoned = false;  // the link stopped waiting before it returned
    int32_t result = 0;
    int error = 0;  // errno after a failed connect
    int socketVariable = -1;
    sockaddr_in address{};

    // The handle points into this object, so the object has to outlive the session; session_ holds
    // it until the close.
    SessionHandle handle() { return &socketVariable; }

    // The connect's thread: a session that opens after the link stopped waiting is closed here.
    static void connect(const std::shared_ptr<PendingSession>& pending, const SessionCalls& calls,
                        const BoardAddress& board) {
        // Cleared first, so that a failure which sets no errno is not reported with an older one.
        errno = 0;
        const int32_t result = calls.connect(board.host.c_str(), board.port, &pending->address,
                                             &pending->socketVariable);
        const int error = errno;
        bool unwanted = false;
        {
            std::lock_guard lock(pending->mutex);
            pending->finished = true;
            pending->result = result;
            pending->error = error;
            // Decided under the same lock that sets `finished`, as stop() sets `abandoned` only
            // while that is false. So exactly one side owns an opened session: this thread if the
            // link gave up first, otherwise the link.
            unwanted = pending->abandoned && result == 1;
        }
        pending->returned.notify_all();
        if (unwanted) {
            calls.close(pending->handle());
        }
    }
};

// Ends the traffic in both directions but keeps the descriptor open; closing it is left to
// endSession().
void RemoteBoardLink::shutDownConnection(SessionHandle session) {
    ::shutdown(*session, SHUT_RDWR);
}

RemoteBoardLink::RemoteBoardLink(BoardAddress address)
    : RemoteBoardLink(std::move(address), SessionCalls{}) {}

RemoteBoardLink::RemoteBoardLink(BoardAddress address, SessionCalls calls)
    : address_(std::move(address)), calls_(std::move(calls)) {
    if (!calls_.source) {
        calls_.source = [](SessionHandle session) {
            return std::make_unique<readings::ApiSensorSource>(session);
        };
    }
    // The first attempt is due at once.
    nextAttempt_ = calls_.now();
    status_ = connectingText();
}

RemoteBoardLink::~RemoteBoardLink() {
    if (connected()) {
        endSession();
    }
}

std::string RemoteBoardLink::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void RemoteBoardLink::setStatusListener(std::function<void(const std::string&)> listener) {
    statusListener_ = std::move(listener);
}

void RemoteBoardLink::setStatus(std::string text) {
    {
        std::lock_guard lock(mutex_);
        if (status_ == text) {
            return;
        }
        status_ = text;
    }
    // Called after the lock is released, so a listener may call status() itself. An unchanged text
    // has returned above and is not announced again.
    if (statusListener_) {
        statusListener_(text);
    }
}

void RemoteBoardLink::stop() {
    std::shared_ptr<PendingSession> connecting;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // Taken out under the link's lock and used after it is released, so the two mutexes are
        // not held together here.
        connecting = std::move(connecting_);
        if (liveSession_ != nullptr) {
            // The lock keeps endSession() from closing this session during the call, since it must
            // clear liveSession_ first.
            calls_.shutDown(liveSession_);
        }
    }
    if (connecting) {
        {
            std::lock_guard lock(connecting->mutex);
            connecting->abandoned = !connecting->finished;
        }
        connecting->returned.notify_all();
    }
}

std::string RemoteBoardLink::connectingText() const {
    return "Connecting to " + address_.name() + "\u2026";
}

std::string RemoteBoardLink::retryText() const {
    return "; trying again in " + std::to_string(backOff_.count()) + " s";
}

// Starts a cycle and has to come before its readings. It may block until the connect returns or
// stop() is called; with a live session, or before the next attempt is due, it only resets the
// cycle's counters.
void RemoteBoardLink::beginCycle() {
    readThisCycle_ = 0;
    hung_ = false;
    if (connected() || stopped_ || calls_.now() < nextAttempt_) {
        return;
    }
    std::shared_ptr<PendingSession> pending = connectOrStop();
    if (!pending) {
        return;
    }
    if (pending->result != 1) {
        connectFailed(pending->error);
        return;
    }
    session_ = std::move(pending);
    {
        std::lock_guard lock(mutex_);
        liveSession_ = session_->handle();
    }
    source_ = calls_.source(session_->handle());
    // Starts anew with each session, while everConnected_ lasts as long as the link and chooses
    // the "again" wording.
    answeredOnce_ = false;
    setStatus((everConnected_ ? "Connected again to " : "Connected to ") + address_.name());
    everConnected_ = true;
}

std::shared_ptr<RemoteBoardLink::PendingSession> RemoteBoardLink::connectOrStop() {
    auto pending = std::make_shared<PendingSession>();
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock that also publishes the pending connect: a stop() either came
        // earlier and is seen here, or finds connecting_ and wakes the wait below.
        if (stopped_) {
            return nullptr;
        }
        connecting_ = pending;
    }
    try {
        std::thread(PendingSession::connect, pending, calls_, address_).detach();
    } catch (const std::system_error& failure) {
        // No thread could be started. The result stays 0, so beginCycle() treats this like a
        // failed connect with the system's error code.
        std::lock_guard lock(pending->mutex);
        pending->finished = true;
        pending->error = failure.code().value();
    }
    std::unique_lock lock(pending->mutex);
    const auto returnedOrStopped = [&] { return pending->finished || pending->abandoned; };
    // A quick connect passes without a status change. The lock is released while the text is set,
    // so the connect's thread can finish meanwhile; the second wait checks the flags first and so
    // misses nothing.
    if (!pending->returned.wait_for(lock, kQuietConnect, returnedOrStopped)) {
        lock.unlock();
        setStatus(connectingText());
        lock.lock();
        pending->returned.wait(lock, returnedOrStopped);
    }
    if (pending->abandoned) {
        return nullptr;  // the connect's thread ends what it opens
    }
    lock.unlock();
    std::lock_guard linkLock(mutex_);
    connecting_.reset();
    return pending;
}

void RemoteBoardLink::connectFailed(int error) {
    error = connectFailure(error);
    std::string why;
    switch (error) {
        case ECONNREFUSED:
            why = address_.name() + " refuses the connection (is sentrimd running there?)";
            break;
        case ENOENT:
            why = "no host is named " + address_.host;
            break;
        default:
            why = address_.name() + " cannot be reached: " + std::strerror(error);
            break;
    }
    scheduleRetry(why);
}

// Stopping is tested first, so that readings refused because of stop() are not reported as a lost
// connection. A hang counts even if earlier readings succeeded; otherwise one good reading is
// enough to keep the session.
void RemoteBoardLink::endCycle() {
    if (!connected()) {
        return;
    }
    if (stopped_) {
        endSession();
    } else if (hung_) {
        dropSession(address_.name() + " stopped answering");
    } else if (readThisCycle_ == 0) {
        // A server that takes the connection and then closes it at once refuses this peer.
        dropSession(answeredOnce_ ? "the connection to " + address_.name() + " was lost"
                                  : address_.name() +
                                        " closed the connection without answering (does its "
                                        "--allow take this address?)");
    } else {
        answeredOnce_ = true;
        // Reset only after a cycle with an answer, not on connecting: a server that accepts and
        // closes at once still meets growing delays.
        backOff_ = std::chrono::seconds(1);
    }
}

// The order matters: the source uses the session and goes first, and session_ goes last because
// the handle passed to close() points into it.
void RemoteBoardLink::endSession() {
    source_.reset();
    {
        // From here on stop() leaves the connection alone: it is about to be closed.
        std::lock_guard lock(mutex_);
        liveSession_ = nullptr;
    }
    calls_.close(session_->handle());
    session_.reset();
}

void RemoteBoardLink::dropSession(const std::string& why) {
    endSession();
    scheduleRetry(why);
}

void RemoteBoardLink::scheduleRetry(const std::string& why) {
    nextAttempt_ = calls_.now() + backOff_;
    setStatus(why + retryText());
    // Doubled only after the time and the text have used the present value: from 1 s the waits are
    // 1, 2, 4 and so on, up to kLongestBackOff.
    backOff_ = std::min(backOff_ * 2, kLongestBackOff);
}

// Runs one reading, where `failure` is the value that means failure for it: 0 for fans and
// voltages, -1 for temperatures. After a hang the cycle's remaining readings fail at once, so a
// silent server costs one long wait instead of one per reading.
template <typename Read>
int32_t RemoteBoardLink::reading(int32_t failure, Read read) {
    if (!connected() || hung_ || stopped_) {
        return failure;
    }
    const Clock::time_point start = calls_.now();
    const int32_t result = read(*source_);
    if (result != failure) {
        ++readThisCycle_;
    } else if (calls_.now() - start >= kHungReading) {
        hung_ = true;
    }
    return result;
}

int32_t RemoteBoardLink::fanSpeed(int32_t fan, int32_t* speed, int32_t* status) {
    return reading(
        0, [&](readings::SensorSource& source) { return source.fanSpeed(fan, speed, status); });
}

int32_t RemoteBoardLink::voltage(int32_t selector, int32_t* millivolts) {
    return reading(
        0, [&](readings::SensorSource& source) { return source.voltage(selector, millivolts); });
}

int32_t RemoteBoardLink::thermal(int32_t sensor, int32_t* state) {
    return reading(-1,
                   [&](readings::SensorSource& source) { return source.thermal(sensor, state); });
}

int32_t RemoteBoardLink::smartAttribute(int32_t, int32_t, readings::SmartRecord&) {
    return 0;  // the monitoring protocol carries no disks
}

}  // namespace sentrim::app
