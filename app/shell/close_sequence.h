// Ending the program: the steps that stop the sampling worker cleanly and restore the board's
// processor-hot flag before the main window goes away. The sequence runs once; a close request
// that arrives while it runs, or after, is ignored.
#pragma once

#include <QObject>
#include <functional>

namespace sentrim::app {

// What the close sequence learns about the sampling worker.
enum class WorkerStatus { kRunning, kEnded, kUnknown };

// The steps, supplied by the main window (tray icon) and the form view (worker and flags).
struct CloseSteps {
    std::function<void()> removeTrayIcon;
    std::function<void()> setStopEvent;
    std::function<void()> resetThermalFlag;
    std::function<WorkerStatus()> workerStatus;
    std::function<void()> releaseEvents;
    // Shows the message "Error" when the worker's state cannot be obtained.
    std::function<void()> showError;
};

class CloseSequence : public QObject {
    Q_OBJECT
  public:
    explicit CloseSequence(CloseSteps steps, QObject* parent = nullptr);

    // Whether the sequence has begun.
    bool begun() const { return begun_; }

    // Runs the whole sequence and returns true once the window may close; false, at once, when
    // it had begun already. While the worker runs, UI events keep being dispatched (the worker's
    // last form updates go through them), blocking until the next one arrives: the worker's end
    // is announced by an event (workerEnded()), so no polling is needed.
    bool run();

  public slots:
    // Connected to the view's notice that its worker thread has finished.
    void workerEnded();

  private:
    CloseSteps steps_;
    bool begun_ = false;
    bool endAnnounced_ = false;
};

}  // namespace sentrim::app
