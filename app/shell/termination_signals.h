// SIGINT, SIGTERM and SIGHUP as a request to close the main window, delivered on the UI thread.
// Ending the program from a terminal, a script or a service manager then runs the same close
// sequence as the window's close button: the sampling worker stops and the processor-hot flag is
// restored. SIGINT and SIGHUP stay ignored when the program was started with them ignored.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <vector>

namespace sentrim::app {

class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    // Installs the handlers; only one object may exist at a time.
    explicit TerminationSignals(QObject* parent = nullptr);
    // Restores the default dispositions of the signals it handled.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool installed() const { return notifier_ != nullptr; }

  signals:
    void closeRequested(int signalNumber);

  private:
    void drain();

    int pipe_[2] = {-1, -1};
    std::vector<int> handled_;  // the signals whose handler this object installed
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace sentrim::app
