#include "remote_board_link.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "api_sensor_source.h"

namespace sentrim::app {

namespace {

// The connect's errno value: the session API sets the bit 0x20000000 of the failure's code.
int connectFailure(int error) {
    constexpr int kApplicationBit = 0x20000000;
    return (error & kApplicationBit) != 0 ? error ^ kApplicationBit : error;
}

}  // namespace

RemoteBoardLink::RemoteBoardLink(BoardAddress address)
    : RemoteBoardLink(std::move(address), SessionCalls{}) {}

RemoteBoardLink::RemoteBoardLink(BoardAddress address, SessionCalls calls)
    : address_(std::move(address)), calls_(std::move(calls)) {
    if (!calls_.source) {
        calls_.source = [](SessionHandle session) {
            return std::make_unique<readings::ApiSensorSource>(session);
        };
    }
    nextAttempt_ = calls_.now();
    status_ = "Connecting to " + address_.name();
}

RemoteBoardLink::~RemoteBoardLink() {
    if (connected()) {
        source_.reset();
        calls_.close(&socket_);
    }
}

std::string RemoteBoardLink::status() const {
    std::lock_guard lock(statusMutex_);
    return status_;
}

void RemoteBoardLink::setStatus(std::string text) {
    std::lock_guard lock(statusMutex_);
    status_ = std::move(text);
}

std::string RemoteBoardLink::retryText() const {
    return "; trying again in " + std::to_string(backOff_.count()) + " s";
}

void RemoteBoardLink::beginCycle() {
    readThisCycle_ = 0;
    hung_ = false;
    if (connected() || calls_.now() < nextAttempt_) {
        return;
    }
    sockaddr_in address{};
    errno = 0;
    if (calls_.connect(address_.host.c_str(), address_.port, &address, &socket_) != 1) {
        socket_ = -1;
        const int error = connectFailure(errno);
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
        nextAttempt_ = calls_.now() + backOff_;
        setStatus(why + retryText());
        backOff_ = std::min(backOff_ * 2, kLongestBackOff);
        return;
    }
    source_ = calls_.source(&socket_);
    answeredOnce_ = false;
    setStatus((everConnected_ ? "Connected again to " : "Connected to ") + address_.name());
    everConnected_ = true;
}

void RemoteBoardLink::endCycle() {
    if (!connected()) {
        return;
    }
    if (hung_) {
        dropSession(address_.name() + " stopped answering");
    } else if (readThisCycle_ == 0) {
        // A server that takes the connection and then closes it at once refuses this peer.
        dropSession(answeredOnce_ ? "the connection to " + address_.name() + " was lost"
                                  : address_.name() +
                                        " closed the connection without answering (does its "
                                        "--allow take this address?)");
    } else {
        answeredOnce_ = true;
        backOff_ = std::chrono::seconds(1);
    }
}

void RemoteBoardLink::dropSession(const std::string& why) {
    source_.reset();
    calls_.close(&socket_);
    socket_ = -1;
    nextAttempt_ = calls_.now() + backOff_;
    setStatus(why + retryText());
    backOff_ = std::min(backOff_ * 2, kLongestBackOff);
}

template <typename Read>
int32_t RemoteBoardLink::reading(int32_t failure, Read read) {
    if (!connected() || hung_) {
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
