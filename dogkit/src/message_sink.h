// Where the library's messages and beeps go: a sink that a program may replace. The default
// writes "CAPTION: TEXT" lines to standard error, and the beep as the terminal bell to standard
// error when that is a terminal. Any thread may show a message or replace the sink; a message
// shown while the sink is being replaced goes to the old sink or the new one, never nowhere.
#pragma once

#include "dogkit_api.h"

namespace sentrim::dogkit {

void setMessageSink(DogkitMessageFunction show, DogkitBeepFunction beep, void* userData);

void showMessage(const char* caption, const char* text);
void soundBeep();

}  // namespace sentrim::dogkit
