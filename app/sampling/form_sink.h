// What a sampling cycle hands to the form. Every call except writeLogRecord returns only once
// the UI thread has applied it.
#pragma once

#include <string>

#include "log_record.h"
#include "value_box.h"

namespace sentrim::app {

class FormSink {
  public:
    virtual ~FormSink() = default;

    // Puts `text` into the value box.
    virtual void showText(ValueBox box, const std::string& text) = 0;
    // The processor-hot lamp: red, or grey.
    virtual void showLamp(bool red) = 0;
    // Appends one record to the temperature log, on the calling thread.
    virtual void writeLogRecord(const LogRecord& record) = 0;
    // Repaints the graph at once (a box repaints itself when its text changes).
    virtual void requestRepaint() = 0;
};

}  // namespace sentrim::app
