// The process's session with a monitoring server: one TCP connection, the receiver thread that
// reads everything the server sends, and the remote call sequence the back-end uses. A process
// has at most one session open at a time; its state lives as long as the process.
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "answer_handover.h"

namespace sentrim::snt {

class RemoteSession {
  public:
    // How long a caller waits for its answer, and the receiver for a caller to take one: 15 s,
    // or the milliseconds (1 to 15000) in SENTRIM_SNT_ANSWER_WAIT_MS when a session opens (a
    // setting for tests).
    static constexpr std::chrono::milliseconds kAnswerWait{15000};
    static constexpr const char* kAnswerWaitVariable = "SENTRIM_SNT_ANSWER_WAIT_MS";

    static RemoteSession& instance();

    // Connects to `host`:`port`, fills `address`, stores the socket into `*socketVariable` as
    // soon as it exists, and starts the receiver. On failure returns false with errno set to the
    // failure's code with bit 0x20000000 inverted; a socket that was made is closed again and
    // the variable set to -1.
    bool connect(const char* host, int32_t port, sockaddr_in* address, int* socketVariable);

    // Ends the session whose socket variable is `socketVariable`: stops and joins the receiver,
    // lets every waiting caller fail, shuts the socket down and closes it. Any other variable
    // (or no open session) is left alone.
    void close(int* socketVariable);

    // The remote call sequence: sends `request` whole and waits for the answer of `kind`.
    // `afterSend` (when given) runs once the request is out, before the wait; `copyOut` runs on a
    // success answer (AnswerHandover::CopyOut). A call without an open session, or after the
    // connection broke, fails at once.
    AnswerHandover::Outcome call(size_t kind, std::span<const uint8_t> request,
                                 const AnswerHandover::CopyOut& copyOut,
                                 const std::function<void()>& afterSend = {});

    AnswerHandover& handover() { return handover_; }

  private:
    struct Receiver;

    RemoteSession() = default;
    void stopReceiver();

    std::mutex lifeMutex_;  // connect and close take turns
    std::mutex variableMutex_;
    std::mutex sendMutex_;  // requests go out whole, one after another
    int* socketVariable_ = nullptr;
    std::chrono::milliseconds answerWait_ = kAnswerWait;
    std::shared_ptr<Receiver> receiver_;
    std::thread receiverThread_;
    AnswerHandover handover_;
};

}  // namespace sentrim::snt
