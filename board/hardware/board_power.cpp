#include "board_power.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace sentrim::board {

void BoardPower::switchOff(int status) {
    on_ = false;
    ++offs_;
    answerAll(status);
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
    return answerAll(0);
}

size_t BoardPower::cancelWaits() {
    return answerAll(cancelAnswer == CancelAnswer::kAnswer ? 0 : ECANCELED);
}

size_t BoardPower::answerAll(int status) {
    // Taken out first: an answer may lead to a new wait being added.
    std::vector<Wait> answered;
    answered.swap(waits_);
    for (const Wait& wait : answered) {
        wait.answer(status);
    }
    return answered.size();
}

}  // namespace sentrim::board
