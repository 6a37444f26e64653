// The readings of a remote board, through a session with its monitoring server (sentrimd), for
// the sampling worker. The link connects before a cycle when it has no session, and ends the
// session after a cycle in which nothing was read or a reading hung; it then tries again after a
// back-off of 1, 2, 4 ... up to 30 seconds, reset by a cycle that read something. Disks are not
// carried by the protocol: their readings always fail, and the view shows them unavailable.
//
// beginCycle(), endCycle() and the readings are the worker thread's; status() any thread's.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sensor_source.h"
#include "snt_api.h"

namespace sentrim::app {

struct BoardAddress {
    std::string host;
    uint16_t port = 0;
    // "host:port", as the window names the board.
    std::string name() const { return host + ":" + std::to_string(port); }
};

class RemoteBoardLink : public readings::SensorSource {
  public:
    using Clock = std::chrono::steady_clock;
    // What the link does with sessions; tests replace them.
    struct SessionCalls {
        std::function<int32_t(const char* host, int32_t port, sockaddr_in* address,
                              int* socketVariable)>
            connect = SNTConnectSession;
        std::function<void(SessionHandle)> close = [](SessionHandle session) {
            SNTCloseSession(session);
        };
        // The readings through an open session.
        std::function<std::unique_ptr<readings::SensorSource>(SessionHandle)> source;
        std::function<Clock::time_point()> now = Clock::now;
    };

    static constexpr std::chrono::seconds kLongestBackOff{30};
    // A reading that takes this long means the server no longer answers: the rest of the cycle
    // fails at once instead of waiting out each reading's own limit.
    static constexpr std::chrono::seconds kHungReading{3};

    explicit RemoteBoardLink(BoardAddress address);
    RemoteBoardLink(BoardAddress address, SessionCalls calls);
    // Ends the session, if one is open. The worker must have stopped.
    ~RemoteBoardLink() override;
    RemoteBoardLink(const RemoteBoardLink&) = delete;
    RemoteBoardLink& operator=(const RemoteBoardLink&) = delete;

    const BoardAddress& address() const { return address_; }

    // Before a cycle: opens a session when none is open and the back-off has passed.
    void beginCycle();
    // After a cycle: a cycle that read nothing, or in which a reading hung, ends the session.
    void endCycle();
    bool connected() const { return socket_ >= 0; }
    // What the link is doing, in words for the status bar.
    std::string status() const;

    int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) override;
    int32_t voltage(int32_t selector, int32_t* millivolts) override;
    int32_t thermal(int32_t sensor, int32_t* state) override;
    int32_t smartAttribute(int32_t disk, int32_t attribute, readings::SmartRecord& record) override;

  private:
    // Runs one reading through the session, counting it, when the cycle may still read.
    template <typename Read>
    int32_t reading(int32_t failure, Read read);
    void setStatus(std::string text);
    // Ends the session and schedules the next attempt, saying why.
    void dropSession(const std::string& why);
    std::string retryText() const;

    const BoardAddress address_;
    SessionCalls calls_;
    int socket_ = -1;  // the session's socket variable: the session argument is its address
    std::unique_ptr<readings::SensorSource> source_;
    Clock::time_point nextAttempt_{};
    std::chrono::seconds backOff_{1};
    bool everConnected_ = false;
    bool hung_ = false;          // a reading of this cycle hung
    int readThisCycle_ = 0;      // readings that succeeded this cycle
    bool answeredOnce_ = false;  // this session has given a reading
    mutable std::mutex statusMutex_;
    std::string status_;
};

}  // namespace sentrim::app
