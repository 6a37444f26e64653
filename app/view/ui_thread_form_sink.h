// Hands a sampling cycle's form updates to the UI thread and waits until each is applied. The
// UI thread must keep dispatching its events while it waits for the worker, or the two would
// wait on each other.
//
// Once the worker runs, the value boxes and the lamp are changed through this sink alone. So a
// text that the sink has already put into its box, or the lamp state it has already shown, is
// on screen: such an update returns at once, without a hand-off to the UI thread. The first
// update of each box and of the lamp is always handed over.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "form_sink.h"

namespace sentrim::app {

class UiThreadFormSink : public FormSink {
  public:
    struct Handlers {
        std::function<void(ValueBox, const std::string&)> showText;  // UI thread
        std::function<void(bool)> showLamp;                          // UI thread
        std::function<void()> repaint;                               // UI thread
        std::function<void(const LogRecord&)> writeLogRecord;        // calling thread
    };

    // `receiver` lives on the UI thread and the handlers run in its context; it must outlive every
    // call of the sink. The sink is called from one thread at a time (the worker's).
    UiThreadFormSink(QObject* receiver, Handlers handlers);

    void showText(ValueBox box, const std::string& text) override;
    void showLamp(bool red) override;
    void writeLogRecord(const LogRecord& record) override;
    void requestRepaint() override;

  private:
    void applyOnUiThread(const std::function<void()>& update);

    QObject* receiver_;
    Handlers handlers_;
    // What the sink has put into the form so far.
    std::map<ValueBox, std::string> shownTexts_;
    std::optional<bool> shownLamp_;
};

}  // namespace sentrim::app
