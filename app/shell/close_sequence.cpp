#include "close_sequence.h"

#include <utility>

#include "dispatching_wait.h"

namespace sentrim::app {

CloseSequence::CloseSequence(CloseSteps steps, QObject* parent)
    : QObject(parent), steps_(std::move(steps)) {}

void CloseSequence::workerEnded() {
    endAnnounced_ = true;
}

bool CloseSequence::run() {
    if (begun_) {
        return false;
    }
    begun_ = true;
    steps_.removeTrayIcon();
    steps_.setStopEvent();
    // The window system's own close button cannot be greyed from here; instead every later
    // close request finds begun_ set and is ignored.
    steps_.resetThermalFlag();
    WorkerStatus status = WorkerStatus::kRunning;
    dispatchEventsUntil([this, &status] {
        status = steps_.workerStatus();
        return status != WorkerStatus::kRunning || endAnnounced_;
    });
    if (status == WorkerStatus::kUnknown) {
        steps_.showError();
    }
    steps_.releaseEvents();
    return true;
}

}  // namespace sentrim::app
