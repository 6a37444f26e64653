// The board's power: switched on or off, the power-management flag its driver was last given, and
// the power-off button with the requests that wait for it. A pure model: a waiting request is an
// opaque (connection, request) pair with the function that answers it.
//
// The button is an edge: a press answers every wait pending at that moment (on any connection);
// a press with nobody waiting is counted and otherwise lost. A cancel answers every pending wait
// too, on whichever connection it arrives; how (successfully, or as a failed wait) is the board's
// `cancelAnswer`, and every answer says whether a press or a cancel ended the wait. Switching the
// board off fails every pending wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sentrim::board {

class BoardPower {
  public:
    // What ended a wait.
    enum class WaitEnd { kPressed, kCancelled, kSwitchedOff };
    // Answers one wait: status 0 = answered (pressed, or cancelled with an answer), else an errno
    // value; `end` says what ended it.
    using Answer = std::function<void(int status, WaitEnd end)>;

    // How a cancel ends the waits it finds.
    enum class CancelAnswer { kAnswer, kFail };

    bool on() const { return on_; }
    // Off: every pending wait fails with `status`. Counted in offs().
    void switchOff(int status);
    void switchOn() { on_ = true; }
    unsigned offs() const { return offs_; }

    // The flag of the last power-management request; none before the first.
    void setPowerManagement(uint32_t flag) { powerManagement_ = flag; }
    std::optional<uint32_t> powerManagement() const { return powerManagement_; }

    // A request that waits for the button.
    void addWait(uint64_t connection, uint32_t request, Answer answer);
    // The connection of a waiting request closed: forget it without answering.
    void forgetWait(uint64_t connection, uint32_t request);
    size_t waiting() const { return waits_.size(); }

    // The button: answers every pending wait with 0 and returns how many there were.
    size_t press();
    unsigned presses() const { return presses_; }

    // A cancel request: ends every pending wait as `cancelAnswer` says (0 or ECANCELED) and
    // returns how many there were.
    size_t cancelWaits();
    CancelAnswer cancelAnswer = CancelAnswer::kAnswer;

  private:
    struct Wait {
        uint64_t connection = 0;
        uint32_t request = 0;
        Answer answer;
    };
    size_t answerAll(int status, WaitEnd end);

    bool on_ = true;
    unsigned offs_ = 0;
    unsigned presses_ = 0;
    std::optional<uint32_t> powerManagement_;
    std::vector<Wait> waits_;
};

}  // namespace sentrim::board
