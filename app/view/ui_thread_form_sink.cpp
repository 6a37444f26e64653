/*
 * Passes a cycle's text, lamp and repaint updates through one blocking hand-off, while log records
 * go straight to their handler on the calling thread.
 */
#include "ui_thread_form_sink.h"

#include <QMetaObject>
#include <QThread>
#include <utility>

namespace sentrim::app {

UiThreadFormSink::UiThreadFormSink(QObject* receiver, Handlers handlers)
    : receiver_(receiver), handlers_(std::move(handlers)) {}

void UiThreadFormSink::applyOnUiThread(const std::function<void()>& update) {
    // A blocking queued call to the thread it is made from would deadlock, so the update runs
    // directly.
    if (receiver_->thread() == QThread::currentThread()) {
        update();
        return;
    }
    // Returns once the UI thread has run the update.
    QMetaObject::invokeMethod(receiver_, update, Qt::BlockingQueuedConnection);
}

void UiThreadFormSink::showText(ValueBox box, const std::string& text) {
    const auto shown = shownTexts_.find(box);
    if (shown != shownTexts_.end() && shown->second == text) {
        return;
    }
    // Capturing the text by reference works because the call returns only after the handler is
    // done.
    applyOnUiThread([this, box, &text] { handlers_.showText(box, text); });
    shownTexts_.insert_or_assign(box, text);
}

void UiThreadFormSink::showLamp(bool red) {
    // An empty optional equals neither true nor false, so the first call goes through.
    if (shownLamp_ == red) {
        return;
    }
    applyOnUiThread([this, red] { handlers_.showLamp(red); });
    shownLamp_ = red;
}

void UiThreadFormSink::writeLogRecord(const LogRecord& record) {
    handlers_.writeLogRecord(record);
}

void UiThreadFormSink::requestRepaint() {
    applyOnUiThread([this] { handlers_.repaint(); });
}

}  // namespace sentrim::app
