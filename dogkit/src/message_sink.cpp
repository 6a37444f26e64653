/*
 * Delivers messages and beeps through a replaceable pair of functions that share one user data
 * pointer, all guarded by one mutex.
 */
#include "message_sink.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace sentrim::dogkit {

namespace {

void showOnStandardError(void*, const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

void bellOnTerminal(void*) {
    if (::isatty(STDERR_FILENO) == 1) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

struct Sink {
    DogkitMessageFunction show = showOnStandardError;
    DogkitBeepFunction beep = bellOnTerminal;
    void* userData = nullptr;
};

std::mutex sinkMutex;
Sink sink;

Sink currentSink() {
    // Returning a copy lets the functions run after the lock is released, so a sink function may
    // itself call setMessageSink without deadlock.
    std::lock_guard lock(sinkMutex);
    return sink;
}

}  // namespace

void setMessageSink(DogkitMessageFunction show, DogkitBeepFunction beep, void* userData) {
    std::lock_guard lock(sinkMutex);
    // Null restores the default for that function alone, so a program can replace the messages and
    // keep the terminal bell.
    sink.show = show != nullptr ? show : showOnStandardError;
    sink.beep = beep != nullptr ? beep : bellOnTerminal;
    sink.userData = userData;
}

void showMessage(const char* caption, const char* text) {
    const Sink current = currentSink();
    current.show(current.userData, caption, text);
}

void soundBeep() {
    const Sink current = currentSink();
    current.beep(current.userData);
}

}  // namespace sentrim::dogkit
