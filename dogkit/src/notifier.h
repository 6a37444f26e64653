// The stage-one notifier: the events WdtInitLibrary creates, the gate that lets one notifier
// thread run per process, and that thread.
//
// Both events are eventfds, so the thread waits for either with one poll(). The notification
// event is the one handed to the driver (which signals it by adding to its counter); the cancel
// event is signalled by a cancel request. Neither is cleared by the wait itself:
// - the thread clears the notification event after each call of the notification function, so
//   one wake-up delivers one notification;
// - the cancel event is cleared only when the thread ends on it (and when a new thread starts),
//   so a cancel request made while the function runs is found by the very next wait. When both
//   events are set the cancel request wins, so a driver that signals without pause cannot keep
//   the thread from ending.
// - A wait that fails (other than by a signal's interruption) or finds an event descriptor in
//   error ends the thread at once, releasing the gate, without calling the function and without
//   the message of a cancel request: it never waits again on descriptors that cannot be waited
//   on, so it never spins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "dogkit_api.h"

namespace sentrim::dogkit {

// The events and the gate of one successful WdtInitLibrary. A running notifier thread keeps the
// set it started with; the descriptors close when the last user lets go of the set.
// It owns both descriptors.
struct NotifierEvents {
    NotifierEvents(int notificationEvent, int cancelEvent)
        : notification(notificationEvent), cancel(cancelEvent) {}
    ~NotifierEvents();
    NotifierEvents(const NotifierEvents&) = delete;
    NotifierEvents& operator=(const NotifierEvents&) = delete;

    const int notification;
    const int cancel;
    std::atomic<bool> gateTaken{false};
};

// A new auto-reset event: an eventfd, clear, non-blocking and close-on-exec; -1 (errno set) when
// it cannot be created.
int createEvent();
// Signals an event; false (errno set) when it cannot be.
bool signalEvent(int event);
// Clears an event.
void clearEvent(int event);

class Notifier {
  public:
    // Makes `events` the process's set, in place of an earlier one.
    void install(std::shared_ptr<NotifierEvents> events);

    enum class StartResult { kStarted, kBusy, kNoEvents, kFailed };
    // Takes the gate without waiting (beeping when it was free) and starts the notifier thread.
    StartResult start(WdtNotifyFunction notify);

    // Signals the cancel event; false (errno set) without a set or when it cannot be signalled.
    bool cancel();

    // Waits until no notifier thread runs.
    void waitForEnd();

  private:
    void run(std::shared_ptr<NotifierEvents> events, WdtNotifyFunction notify);
    void ended();

    std::mutex mutex_;
    std::condition_variable endedSignal_;
    std::shared_ptr<NotifierEvents> events_;
    int running_ = 0;
};

// The process's notifier.
Notifier& processNotifier();

}  // namespace sentrim::dogkit
