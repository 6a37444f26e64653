#include "board_power.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace sentrim::board {

void BoardPower::switchOff(int status) {
    on_ = false;
    ++offs_;
    answerAll(status, WaitEnd::kSwitchedOff);
}

void BoardPower::addWait(uint64_t connection, uint32_t request, Answer answer) {
    waits_.push_back(Wait{connection, request, std::move(answer)});
}

void BoardPower::forgetWait(uint64_t connection, uint32_t request) {
    std::erase_if(waits_, [&](const Wait& wait) {
        return wait.connection == connection && wait.request == request;
    });
}

size_t BoardPower::press() {
    ++presses_;
    return answerAll(0, WaitEnd::kPressed);
}

size_t BoardPower::cancelWaits() {
    return answerAll(cancelAnswer == CancelAnswer::kAnswer ? 0 : ECANCELED, WaitEnd::kCancelled);
}

size_t BoardPower::answerAll(int status, WaitEnd end) {
    // Taken out first: an answer may lead to a new wait being added.
    std::vector<Wait> answered;
    answered.swap(waits_);
    for (const Wait& wait : answered) {
        wait.answer(status, end);
    }
    return answered.size();
}

}  // namespace sentrim::board
