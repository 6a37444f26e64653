/*
 * Holds the box texts and the graph's histories behind one mutex. Writers change them in place,
 * while readers get copies and so work on them after the lock is released. The sample count is
 * kept beside the histories and changes together with them under the lock.
 */
#include "panel_state.h"

#include <algorithm>

namespace sentrim::app {

namespace {

constexpr int kGridPhases = 10;

// For a box that is not in kValueBoxes this gives the array's size, one past the last text;
// setText() then does nothing and text() returns an empty string.
size_t indexOf(ValueBox box) {
    const auto found = std::find(kValueBoxes.begin(), kValueBoxes.end(), box);
    return static_cast<size_t>(found - kValueBoxes.begin());
}

}  // namespace

void PanelState::setText(ValueBox box, std::string text) {
    const size_t index = indexOf(box);
    std::lock_guard lock(mutex_);
    if (index < texts_.size()) {
        texts_[index] = std::move(text);
    }
}

std::string PanelState::text(ValueBox box) const {
    const size_t index = indexOf(box);
    std::lock_guard lock(mutex_);
    return index < texts_.size() ? texts_[index] : std::string();
}

std::vector<std::pair<ValueBox, std::string>> PanelState::texts() const {
    std::vector<std::pair<ValueBox, std::string>> copy;
    copy.reserve(kValueBoxes.size());
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kValueBoxes.size(); ++i) {
        copy.emplace_back(kValueBoxes[i], texts_[i]);
    }
    return copy;
}

void PanelState::appendSamples(const std::array<int8_t, kGraphCurves>& samples) {
    std::lock_guard lock(mutex_);
    // The count stops at the same limit as the histories: at 231 samples the push makes 232, the
    // oldest goes and both stay at 231.
    sampleCount_ = std::min(sampleCount_ + 1, kHistoryLength);
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        auto& history = histories_[curve];
        history.push_back(samples[curve]);
        while (history.size() > static_cast<size_t>(kHistoryLength)) {
            history.pop_front();
        }
    }
}

// This locks separately from appendSamples(), so a snapshot taken between the two calls shows the
// new samples over the old grid position.
void PanelState::advanceGridPhase() {
    std::lock_guard lock(mutex_);
    gridPhase_ = (gridPhase_ + 1) % kGridPhases;
}

// The box texts are left as they are.
void PanelState::resetGraph() {
    std::lock_guard lock(mutex_);
    for (auto& history : histories_) {
        history.clear();
    }
    sampleCount_ = 0;
    gridPhase_ = 0;
}

GraphSnapshot PanelState::snapshot() const {
    GraphSnapshot snapshot;
    std::lock_guard lock(mutex_);
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        snapshot.histories[curve].assign(histories_[curve].begin(), histories_[curve].end());
    }
    snapshot.sampleCount = sampleCount_;
    snapshot.gridPhase = gridPhase_;
    return snapshot;
}

}  // namespace sentrim::app
