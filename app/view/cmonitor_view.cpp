/*
 * Builds the monitor panel and connects it to a worker thread that runs the sampling cycles. The
 * constructor wires the controls; the initial update then settles the disk count, shows the
 * starting state and starts the worker, after which the board and the log clock can no longer be
 * changed. A cycle reads the local sensors or a remote board and reaches the widgets through a
 * sink whose handlers belong to this view. Commands go the other way, through shared settings and
 * signals that wake or stop the worker. Destruction stops the worker and keeps dispatching events
 * until it has finished.
 */
#include "cmonitor_view.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <algorithm>
#include <span>
#include <utility>

#include "disk_model_text.h"
#include "dispatching_wait.h"
#include "history_graph_widget.h"
#include "kbio_api.h"
#include "panel_form.h"
#include "panel_images.h"
#include "sampling_cycle.h"
#include "sampling_worker.h"
#include "thermal_flag_reset.h"
#include "ui_thread_form_sink.h"

namespace sentrim::app {

namespace {

// The form's text size; the layout's base units of 7 x 14 pixels suit a 12-pixel font.
constexpr int kFormFontPixels = 12;
// Indexed by the position of the sampling action: 1 second, 5 seconds, 1 minute and 5 minutes.
constexpr std::array<uint32_t, 4> kSamplingIntervalsMs = {1000, 5000, 60000, 300000};
constexpr std::array kLoadedImages = {kImageProcessorCurve, kImageMainBoardCurve, kImageDisk0Curve,
                                      kImageDisk1Curve,     kImageDisk3Curve,     kImageDisk2Curve,
                                      kImageCurveOff,       kImageLampNormal,     kImageLampHot};
constexpr const char* kStartLoggingQuestion = "START TEMPRATURE LOGGING ?";
constexpr const char* kCannotOpenLog = "Cannot Open File !!";
constexpr int kProcessorAndBoardCurves = 2;  // curves 0 and 1; the disks follow
constexpr const char* kNoRemoteDisks =
    "A remote board's disks are not carried by its monitoring server: their temperatures are "
    "shown only on the board itself.";
constexpr const char* kNoRemoteFlagReset =
    "The processor-hot flag of a remote board is cleared on the board itself "
    "(sentrimctl clear-hot there); the lamp shows its state.";

}  // namespace

// The identify buffer has room for KBIO_MAX_DRIVES blocks, which may differ from the number of
// disks the panel shows.
CMonitorView::CMonitorView(QWidget* parent)
    : QWidget(parent),
      identifyBlocks_(static_cast<size_t>(KBIO_MAX_DRIVES) * KBIO_IDENTIFY_BYTES),
      tick_(millisecondTick),
      log_(std::make_unique<TemperatureLog>()),
      prompt_(messageBoxPrompt(this)) {
    QFont formFont = font();
    formFont.setPixelSize(kFormFontPixels);
    setFont(formFont);
    form_ = std::make_unique<PanelForm>(this);
    setFixedSize(PanelForm::size());

    // The index is captured by value because the loop variable is gone by the time a button is
    // clicked.
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        connect(form_->legendToggle(curve), &QPushButton::clicked, this,
                [this, curve] { onLegendToggleClicked(curve); });
    }
    // The graph fetches its content through this function instead of being handed it. Each call
    // takes a new snapshot and the current toggle states, so a repaint is enough to show a change
    // in either.
    form_->graph()->setContentSource([this] {
        GraphContent content;
        content.snapshot = panel_.snapshot();
        for (int curve = 0; curve < kGraphCurves; ++curve) {
            content.curveVisible[static_cast<size_t>(curve)] =
                form_->legendToggle(curve)->isChecked();
        }
        return content;
    });
    connect(form_->lamp(), &QPushButton::clicked, this, [this] { resetThermalFlag(); });
    for (int disk = 0; disk < kPanelDisks; ++disk) {
        connect(form_->hddButton(disk), &QPushButton::clicked, this,
                [this, disk] { onHddButtonClicked(disk); });
    }
    auto* logKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    // The key works wherever the focus is within the window, not just on this view.
    logKey->setContext(Qt::WindowShortcut);
    connect(logKey, &QShortcut::activated, this, [this] { onLogKey(); });
}

CMonitorView::~CMonitorView() {
    // Nothing outside hears from a view that is going away.
    blockSignals(true);
    // The worker uses the cycle, the log and the link, so it has to end before these members are
    // destroyed.
    if (worker_ && worker_->started()) {
        stopWorker();
        // The worker's form updates are applied here; its end is announced by a posted event,
        // so the wait is woken.
        dispatchEventsUntil([this] { return worker_->finished(); });
        worker_->join();
    }
}

QSize CMonitorView::sizeHint() const {
    return PanelForm::size();
}

// Falls back to a direct lookup for numbers that were not preloaded, so it also works before the
// initial update.
QPixmap CMonitorView::image(int number) const {
    const auto found = images_.find(number);
    return found != images_.end() ? found->second : panelImage(number);
}

// Takes effect once: the worker created at the end makes later calls return at once. A remote
// board must be set before this call, because it decides where disks and readings come from.
// Entries of samplingActions may be null.
void CMonitorView::initialUpdate(const std::array<QAction*, 4>& samplingActions) {
    if (worker_) {
        return;
    }
    updateGeometry();
    samplingActions_ = samplingActions;
    for (size_t position = 0; position < samplingActions_.size(); ++position) {
        if (samplingActions_[position] != nullptr) {
            samplingActions_[position]->setChecked(position == 0);
        }
    }
    settings_.loggingOn = false;
    for (const int number : kLoadedImages) {
        images_[number] = panelImage(number);
    }
    showLamp(false);
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        // Curves 0 and 1 start visible. The disk curves stay off until the disk count is known.
        const bool on = curve < kProcessorAndBoardCurves;
        ImageButton* toggle = form_->legendToggle(curve);
        toggle->setImage(image(on ? curveLegendImage(curve) : kImageCurveOff));
        toggle->setChecked(on);
    }
    for (int disk = 0; disk < kPanelDisks; ++disk) {
        form_->hddButton(disk)->setEnabled(false);
    }
    panel_.resetGraph();
    settings_.intervalMs = kDefaultSamplingIntervalMs;

    // Settles diskCount_, which the loop below and the sampling cycle both depend on.
    if (link_) {
        showRemoteLimits();
    } else {
        enumerateDisks();
    }
    // With two disks this turns on curve 3 and then curve 2. With none the loop does not run, and
    // the disk buttons stay disabled.
    for (int disk = diskCount_ - 1; disk >= 0; --disk) {
        const int curve = kProcessorAndBoardCurves + disk;
        ImageButton* toggle = form_->legendToggle(curve);
        toggle->setImage(image(curveLegendImage(curve)));
        toggle->setChecked(true);
        form_->hddButton(disk)->setEnabled(true);
    }
    // The placeholders go into the panel's texts first; the next loop copies all of these to the
    // boxes, so panel and form agree before the first cycle.
    for (const ValueBox box : kDiskTemperatureBoxes) {
        panel_.setText(box, "---");
    }
    for (const auto& [box, text] : panel_.texts()) {
        showText(box, text);
    }
    startWorker();
}

void CMonitorView::showRemoteLimits() {
    diskCount_ = 0;
    const QString noDisks = QString::fromLatin1(kNoRemoteDisks);
    for (int disk = 0; disk < kPanelDisks; ++disk) {
        for (const ValueBox box : {kDiskTemperatureBoxes[static_cast<size_t>(disk)],
                                   kDiskMaximumBoxes[static_cast<size_t>(disk)]}) {
            form_->valueBox(box)->setEnabled(false);
            form_->valueBox(box)->setToolTip(noDisks);
        }
        form_->hddButton(disk)->setToolTip(noDisks);
        form_->legendToggle(kProcessorAndBoardCurves + disk)->setToolTip(noDisks);
    }
    form_->lamp()->setToolTip(QString::fromLatin1(kNoRemoteFlagReset));
}

// The count is clamped because it later serves as an index limit: a negative count becomes 0, and
// drives beyond kPanelDisks are left out. The identify blocks are kept for the disk buttons.
void CMonitorView::enumerateDisks() {
    int32_t count = 0;
    KBIO_EnumHdd(&count, identifyBlocks_.data());
    diskCount_ = std::clamp(count, 0, kPanelDisks);
}

// Builds the parts in order of dependence: the cycle is given the sink, and the worker's thread
// calls the cycle, so the worker starts last.
void CMonitorView::startWorker() {
    UiThreadFormSink::Handlers handlers;
    handlers.showText = [this](ValueBox box, const std::string& text) { showText(box, text); };
    handlers.showLamp = [this](bool red) { showLamp(red); };
    handlers.repaint = [this] {
        // Only the graph: the boxes repaint themselves when their text changes.
        form_->graph()->repaint();
        emit cycleCompleted();
    };
    // The result is dropped, so a record that cannot be written does not interrupt sampling.
    handlers.writeLogRecord = [this](const LogRecord& record) { log_->writeRecord(record); };
    sink_ = std::make_unique<UiThreadFormSink>(this, std::move(handlers));
    // The cast gives both branches of the conditional the same type, so either source can be bound
    // to one reference.
    readings::SensorSource& source =
        link_ ? static_cast<readings::SensorSource&>(*link_) : sensors_;
    cycle_ = std::make_unique<SamplingCycle>(source, *sink_, panel_, settings_, diskCount_);
    if (link_) {
        // The listener may be called on another thread, so the signal is emitted through a queued
        // call on the view's own thread. The text is captured by value because the status
        // reference need not outlive the listener's call.
        link_->setStatusListener([this](const std::string& status) {
            QMetaObject::invokeMethod(
                this,
                [this, text = QString::fromStdString(status)] { emit boardStatusChanged(text); },
                Qt::QueuedConnection);
        });
    }
    // The second function reports the worker's end. A thread cannot join itself, so joining is
    // posted to the view's thread.
    worker_ = std::make_unique<SamplingWorker>(
        signals_, settings_, [this] { runCycle(); },
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { onWorkerFinished(); }, Qt::QueuedConnection);
        });
    worker_->start();
}

// A remote cycle is bracketed by beginCycle and endCycle on the link; a local one needs neither.
void CMonitorView::runCycle() {
    if (!link_) {
        cycle_->run();
        return;
    }
    link_->beginCycle();
    cycle_->run();
    link_->endCycle();
}

// Joins before emitting, so whoever hears the signal finds the thread already gone.
void CMonitorView::onWorkerFinished() {
    worker_->join();
    emit workerEnded();
}

// Positions outside the table are ignored, leaving both the check marks and the interval as they
// were.
void CMonitorView::onSamplingCommand(int position) {
    if (position < 0 || position >= static_cast<int>(kSamplingIntervalsMs.size())) {
        return;
    }
    for (size_t item = 0; item < samplingActions_.size(); ++item) {
        if (samplingActions_[item] != nullptr) {
            samplingActions_[item]->setChecked(static_cast<int>(item) == position);
        }
    }
    // The interval is stored before the wake, so the woken worker finds the new value: position 2
    // gives 60000 ms. Once the events are released the value is still stored, but nothing is
    // signalled.
    settings_.intervalMs = kSamplingIntervalsMs[static_cast<size_t>(position)];
    if (!eventsReleased_) {
        signals_.setWake();
    }
}

void CMonitorView::setStopEvent() {
    if (!eventsReleased_) {
        stopWorker();
    }
}

// The destructor calls this directly, so releaseEvents() does not keep a running worker from being
// stopped there.
void CMonitorView::stopWorker() {
    signals_.setStop();
    // A cycle waiting on a remote board's network ends at once instead.
    if (link_) {
        link_->stop();
    }
}

// A worker that has ended still reports kEnded, because the object is kept after the join;
// kUnknown means it was never started.
CMonitorView::WorkerState CMonitorView::workerState() const {
    if (!worker_ || !worker_->started()) {
        return WorkerState::kUnknown;
    }
    return worker_->finished() ? WorkerState::kEnded : WorkerState::kRunning;
}

// From here on setStopEvent() does nothing and a sampling command no longer wakes the worker.
void CMonitorView::releaseEvents() {
    eventsReleased_ = true;
}

void CMonitorView::resetThermalFlag() {
    // The ports are this machine's: a remote board's flag is not theirs to clear.
    if (!link_) {
        readings::resetThermalFlag();
    }
}

void CMonitorView::setRemoteBoard(BoardAddress address) {
    // Ignored once a worker exists: the running cycle holds a reference to its source, and
    // replacing the link would leave that reference dangling.
    if (!worker_) {
        link_ = std::make_unique<RemoteBoardLink>(std::move(address));
    }
}

QString CMonitorView::boardStatus() const {
    return link_ ? QString::fromStdString(link_->status()) : QString();
}

// Reads the panel's stored text rather than the box on the form.
std::string CMonitorView::processorText() const {
    return panel_.text(ValueBox::kCpuTemperature);
}

std::string CMonitorView::mainBoardText() const {
    return panel_.text(ValueBox::kBoardTemperature);
}

void CMonitorView::setMessagePrompt(MessagePrompt prompt) {
    prompt_ = std::move(prompt);
}

void CMonitorView::setTickSource(std::function<uint32_t()> tick) {
    tick_ = std::move(tick);
}

void CMonitorView::setLogClock(TemperatureLog::LocalTime now) {
    if (worker_) {
        return;  // the worker writes through the log it was started with
    }
    // The new log is complete before the assignment destroys the old one, so the path can still be
    // taken from it.
    log_ = std::make_unique<TemperatureLog>(log_->path(), std::move(now));
}

void CMonitorView::showText(ValueBox box, const std::string& text) {
    QLineEdit* shown = form_->valueBox(box);
    const QString newText = QString::fromStdString(text);
    // The same text again would still lay the box out and paint it anew.
    if (shown->text() != newText) {
        shown->setText(newText);
    }
}

void CMonitorView::showLamp(bool red) {
    form_->lamp()->setImage(image(red ? kImageLampHot : kImageLampNormal));
}

// The clicked signal arrives after the button has changed state, so isChecked() is already the new
// choice. The repaint makes the graph ask for the visible curves again.
void CMonitorView::onLegendToggleClicked(int curve) {
    ImageButton* toggle = form_->legendToggle(curve);
    toggle->setImage(image(toggle->isChecked() ? curveLegendImage(curve) : kImageCurveOff));
    form_->graph()->repaint();
}

void CMonitorView::onHddButtonClicked(int disk) {
    // A view of one disk's block, without a copy: disk 2 starts at twice KBIO_IDENTIFY_BYTES. The
    // index stays within the enumerated disks because the other buttons are disabled.
    const std::span<const uint8_t> identify(
        identifyBlocks_.data() + static_cast<size_t>(disk) * KBIO_IDENTIFY_BYTES,
        KBIO_IDENTIFY_BYTES);
    prompt_({QString::fromLatin1(readings::diskButtonMessage(identify)), QMessageBox::Information,
             QMessageBox::Ok, QMessageBox::Ok});
}

// OK turns logging on, or starts another section if it is already on; Cancel turns it off. A key
// press that logKey_ rejects for its tick brings up no question.
void CMonitorView::onLogKey() {
    if (!logKey_.press(tick_())) {
        return;
    }
    const QMessageBox::StandardButton answer =
        prompt_({QString::fromUtf8(kStartLoggingQuestion), QMessageBox::Warning,
                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel});
    if (answer == QMessageBox::Ok) {
        // The start mark is written before the flag is set. If it fails, the flag keeps its
        // earlier value, so logging that was already on stays on.
        if (!log_->writeStartMark()) {
            prompt_({QString::fromUtf8(kCannotOpenLog), QMessageBox::Warning, QMessageBox::Ok,
                     QMessageBox::Ok});
            return;
        }
        settings_.loggingOn = true;
        return;
    }
    if (answer != QMessageBox::Cancel) {
        return;  // the box went away unanswered (the program is closing): logging stays as it is
    }
    // Cancelling while logging is off writes nothing, so the file gets no stop mark from a
    // declined start.
    if (settings_.loggingOn) {
        settings_.loggingOn = false;
        log_->writeStopMark();  // a log that cannot be opened is not reported when stopping
    }
}

}  // namespace sentrim::app
