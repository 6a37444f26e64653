#include "close_sequence.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <utility>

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
    WorkerStatus status;
    for (;;) {
        // A close request usually arrives as a queued call itself. Calls queued behind it before
        // it ran (such as the worker's next form update) raise no new wake-up, so a blocking
        // wait alone would sleep past them: deliver what is queued first, then wait.
        QCoreApplication::sendPostedEvents();
        status = steps_.workerStatus();
        if (status != WorkerStatus::kRunning || endAnnounced_) {
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (status == WorkerStatus::kUnknown) {
        steps_.showError();
    }
    steps_.releaseEvents();
    return true;
}

}  // namespace sentrim::app
