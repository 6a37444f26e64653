// The form view: the sensor panel with its sampling worker, the history graph,
// the legend toggles, the processor-hot lamp, the HDD buttons, the sampling-interval commands
// and the log key.
#pragma once

#include <QAction>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api_sensor_source.h"
#include "graph_snapshot.h"
#include "log_key_pairing.h"
#include "message_prompt.h"
#include "panel_state.h"
#include "remote_board_link.h"
#include "sampling_settings.h"
#include "temperature_log.h"
#include "worker_signals.h"

namespace sentrim::app {

class PanelForm;
class SamplingCycle;
class SamplingWorker;
class UiThreadFormSink;

class CMonitorView : public QWidget {
    Q_OBJECT

  public:
    explicit CMonitorView(QWidget* parent = nullptr);
    // If the worker still runs: stops it, dispatching events until it has ended.
    ~CMonitorView() override;

    // The form is a fixed size: sizeHint() == minimumSize() == maximumSize() == form size.
    QSize sizeHint() const override;

    // The view's start-up, once, after the frame exists: check marks, images, disk enumeration
    // and the start of the sampling worker. samplingActions: the four checkable "&Sampling"
    // items, positions 0 to 3, owned by the frame (which routes their commands to
    // onSamplingCommand).
    void initialUpdate(const std::array<QAction*, 4>& samplingActions);
    // Commands 32777 to 32780: interval 1, 5, 60 or 300 seconds, and a cycle at once.
    void onSamplingCommand(int position);
    // Command 32784, the log key (bound to Ctrl+Q).
    void onLogKey();

    // The close sequence's steps.
    void setStopEvent();
    enum class WorkerState { kRunning, kEnded, kUnknown };
    // kUnknown when no worker was ever started.
    WorkerState workerState() const;
    // After the worker has ended: the signals take no further settings.
    void releaseEvents();
    void resetThermalFlag();

    // The processor and main-board reading texts, taken under the panel lock (tooltip).
    std::string processorText() const;
    std::string mainBoardText() const;

    int diskCount() const { return diskCount_; }
    uint32_t samplingInterval() const { return settings_.intervalMs.load(); }
    bool loggingOn() const { return settings_.loggingOn.load(); }
    GraphSnapshot graphSnapshot() const { return panel_.snapshot(); }

    // Seams, to be set before initialUpdate: the message boxes, the millisecond counter of the
    // log key, and the local time of the log's marks.
    void setMessagePrompt(MessagePrompt prompt);
    void setTickSource(std::function<uint32_t()> tick);
    void setLogClock(TemperatureLog::LocalTime now);
    // Before initialUpdate: read the board `address` names through its monitoring server instead
    // of the local board. What the protocol does not carry (the disks, the processor-hot flag's
    // reset) is shown unavailable, with a tooltip that says why.
    void setRemoteBoard(BoardAddress address);
    bool remote() const { return link_ != nullptr; }
    // What the link to a remote board is doing, in words (empty for the local board).
    QString boardStatus() const;

  signals:
    void cycleCompleted();  // on the UI thread, after each cycle's repaint
    // On the UI thread, when the link to a remote board changes what it is doing.
    void boardStatusChanged(const QString& status);
    void workerEnded();  // on the UI thread, once the worker thread has finished

  private:
    QPixmap image(int number) const;
    void showLamp(bool red);
    void showText(ValueBox box, const std::string& text);
    void onLegendToggleClicked(int curve);
    void onHddButtonClicked(int disk);
    void enumerateDisks();
    // A remote board: no disks, and tooltips on what the protocol does not carry.
    void showRemoteLimits();
    // One cycle of the worker, with the remote board's link around it.
    void runCycle();
    void startWorker();
    // Sets stopEvent and ends the waits of a cycle on a remote board's network.
    void stopWorker();
    void onWorkerFinished();

    std::unique_ptr<PanelForm> form_;
    std::map<int, QPixmap> images_;
    std::array<QAction*, 4> samplingActions_{};

    PanelState panel_;
    SamplingSettings settings_;
    WorkerSignals signals_;
    bool eventsReleased_ = false;
    int diskCount_ = 0;
    std::vector<uint8_t> identifyBlocks_;

    readings::ApiSensorSource sensors_;
    // The remote board's link; null for the local board. Used by the worker between starts and
    // ends of its cycles; it outlives the worker.
    std::unique_ptr<RemoteBoardLink> link_;
    std::unique_ptr<UiThreadFormSink> sink_;
    std::unique_ptr<SamplingCycle> cycle_;
    std::unique_ptr<SamplingWorker> worker_;

    LogKeyPairing logKey_;
    std::function<uint32_t()> tick_;
    std::unique_ptr<TemperatureLog> log_;
    MessagePrompt prompt_;
};

}  // namespace sentrim::app
