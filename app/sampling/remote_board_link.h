// The readings of a remote board, through a session with its monitoring server (sentrimd), for
// the sampling worker. The link connects before a cycle when it has no session, and ends the
// session after a cycle in which nothing was read or a reading hung; it then tries again after a
// back-off of 1, 2, 4 ... up to 30 seconds, reset by a cycle that read something. Disks are not
// carried by the protocol: their readings always fail, and the view shows them unavailable.
//
// Nothing the network does holds up stop(): the connect runs on a thread of its own, which the
// link stops waiting for (that thread ends the session itself should the connect succeed after
// all), and a reading that waits for its answer has the session's connection shut down under it.
//
// beginCycle(), endCycle() and the readings are the worker thread's; status() and stop() any
// thread's.
#pragma once

#include <netinet/in.h>

#include <atomic>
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
        // Runs on a thread of its own, and may go on after the link has gone.
        std::function<int32_t(const char* host, int32_t port, sockaddr_in* address,
                              int* socketVariable)>
            connect = SNTConnectSession;
        // Runs on the worker, or on the connect's thread when the link stopped waiting for it.
        std::function<void(SessionHandle)> close = [](SessionHandle session) {
            SNTCloseSession(session);
        };
        // Shuts the session's connection down, from any thread, so that a reading that waits
        // for the server fails at once; the session is then still ended with close.
        std::function<void(SessionHandle)> shutDown = shutDownConnection;
        // The readings through an open session.
        std::function<std::unique_ptr<readings::SensorSource>(SessionHandle)> source;
        std::function<Clock::time_point()> now = Clock::now;
    };

    static constexpr std::chrono::seconds kLongestBackOff{30};
    // A reading that takes this long means the server no longer answers: the rest of the cycle
    // fails at once instead of waiting out each reading's own limit.
    static constexpr std::chrono::seconds kHungReading{3};
    // A connect that takes longer than this is announced ("Connecting to host:port…"); a
    // quicker one goes by without the status bar flickering.
    static constexpr std::chrono::milliseconds kQuietConnect{250};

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
    bool connected() const { return session_ != nullptr; }
    // What the link is doing, in words for the status bar.
    std::string status() const;
    // Called with the new status whenever it changes, on the thread that changed it (the
    // worker's). Set it before the worker starts.
    void setStatusListener(std::function<void(const std::string&)> listener);

    // For good, from any thread, returning at once: a connect in progress is no longer waited
    // for, a reading waiting for the server fails at once, and no further connect is made. The
    // worker's cycle then ends without waiting on the network, and the session ends with it.
    void stop();

    int32_t fanSpeed(int32_t fan, int32_t* speed, int32_t* status) override;
    int32_t voltage(int32_t selector, int32_t* millivolts) override;
    int32_t thermal(int32_t sensor, int32_t* state) override;
    int32_t smartAttribute(int32_t disk, int32_t attribute, readings::SmartRecord& record) override;

  private:
    // The session's socket variable and the outcome of the connect that fills it (defined in
    // the source file).
    struct PendingSession;

    static void shutDownConnection(SessionHandle session);
    // Runs the connect on its own thread and waits for it, or for stop(); the session when one
    // was opened.
    std::shared_ptr<PendingSession> connectOrStop();
    // After a failed connect (errno as the session API leaves it): says why, and tries again
    // later.
    void connectFailed(int error);
    // Ends the open session: the readings, the link's note of it, then the session itself.
    void endSession();
    // Runs one reading through the session, counting it, when the cycle may still read.
    template <typename Read>
    int32_t reading(int32_t failure, Read read);
    void setStatus(std::string text);
    // Ends the session and schedules the next attempt, saying why.
    void dropSession(const std::string& why);
    // The next attempt after the back-off, which then grows; the status says why and when.
    void scheduleRetry(const std::string& why);
    std::string connectingText() const;
    std::string retryText() const;

    const BoardAddress address_;
    SessionCalls calls_;
    // The open session; the session argument is the address of its socket variable.
    std::shared_ptr<PendingSession> session_;
    std::unique_ptr<readings::SensorSource> source_;
    Clock::time_point nextAttempt_{};
    std::chrono::seconds backOff_{1};
    bool everConnected_ = false;
    bool hung_ = false;          // a reading of this cycle hung
    int readThisCycle_ = 0;      // readings that succeeded this cycle
    bool answeredOnce_ = false;  // this session has given a reading
    std::function<void(const std::string&)> statusListener_;
    std::atomic<bool> stopped_{false};
    // Guards what stop() reaches from another thread: the connect being waited for, the open
    // session's argument (only while it may be shut down), stopped_'s setting and the status.
    mutable std::mutex mutex_;
    std::shared_ptr<PendingSession> connecting_;
    SessionHandle liveSession_ = nullptr;
    std::string status_;
};

}  // namespace sentrim::app
