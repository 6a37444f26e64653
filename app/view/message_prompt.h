// The program's message boxes, behind a function that tests replace: every box carries the
// caption "Corvane Sentrim" and is modal.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace sentrim::app {

inline constexpr const char* kMessageCaption = "Corvane Sentrim";

struct MessageRequest {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
};

// Shows the message and answers with the button chosen.
using MessagePrompt = std::function<QMessageBox::StandardButton(const MessageRequest&)>;

// A prompt that shows a modal QMessageBox over `parent`.
MessagePrompt messageBoxPrompt(QWidget* parent);

}  // namespace sentrim::app
