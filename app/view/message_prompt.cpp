/*
 * Builds a prompt that opens a new modal box for each request and returns the button chosen.
 */
#include "message_prompt.h"

#include <QPointer>

namespace sentrim::app {

MessagePrompt messageBoxPrompt(QWidget* parent) {
    // Turns null once the widget is destroyed; a later box then has no parent.
    QPointer<QWidget> owner(parent);
    return [owner](const MessageRequest& request) {
        QMessageBox box(request.icon, QString::fromUtf8(kMessageCaption), request.text,
                        request.buttons, owner.data());
        box.setDefaultButton(request.defaultButton);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
}

}  // namespace sentrim::app
