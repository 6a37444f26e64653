/*
 * Runs a caller's function on a detached thread each time the notification event is signalled,
 * until the cancel event stops it. The two events and a gate flag live in one shared object;
 * start() takes the gate, so one thread at a time serves an object, and run() gives it back at its
 * end. The thread holds its own reference, so installing new events does not close the descriptors
 * it is polling.
 */
#include "notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "message_sink.h"
#include "messages.h"
#include "thread_priority.h"

namespace sentrim::dogkit {

NotifierEvents::~NotifierEvents() {
    ::close(notification);
    ::close(cancel);
}

int createEvent() {
    return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

bool signalEvent(int event) {
    const uint64_t one = 1;
    // A counter at its limit is still set, which is all a signal has to achieve.
    return ::write(event, &one, sizeof one) == static_cast<ssize_t>(sizeof one) || errno == EAGAIN;
}

// Reading resets the eventfd counter to zero, so several signals are cleared as one. The
// descriptor is non-blocking, so clearing an unset event returns at once.
void clearEvent(int event) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(event, &count, sizeof count);
}

void Notifier::install(std::shared_ptr<NotifierEvents> events) {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
}

Notifier::StartResult Notifier::start(WdtNotifyFunction notify) {
    std::unique_lock lock(mutex_);
    const std::shared_ptr<NotifierEvents> events = events_;
    if (!events) {
        return StartResult::kNoEvents;
    }
    bool taken = false;
    if (!events->gateTaken.compare_exchange_strong(taken, true)) {
        return StartResult::kBusy;
    }
    // Drops a cancel that was signalled while no thread was running; the new thread would
    // otherwise stop at once.
    clearEvent(events->cancel);
    // Counted under the mutex that ended() also takes, so waitForEnd cannot miss a detached
    // thread, which nobody can join.
    ++running_;
    try {
        std::thread(&Notifier::run, this, events, notify).detach();
    } catch (const std::system_error& error) {
        --running_;
        events->gateTaken = false;
        errno = error.code().value();
        return StartResult::kFailed;
    }
    // The beep may run a caller's function, which could call back into the notifier and would
    // deadlock on a held mutex.
    lock.unlock();
    soundBeep();
    return StartResult::kStarted;
}

bool Notifier::cancel() {
    std::shared_ptr<NotifierEvents> events;
    {
        std::lock_guard lock(mutex_);
        events = events_;
    }
    if (!events) {
        errno = ENODEV;
        return false;
    }
    return signalEvent(events->cancel);
}

void Notifier::waitForEnd() {
    // Must not be called from the notify function: the count cannot reach zero until that function
    // returns.
    std::unique_lock lock(mutex_);
    endedSignal_.wait(lock, [this] { return running_ == 0; });
}

void Notifier::ended() {
    std::lock_guard lock(mutex_);
    --running_;
    endedSignal_.notify_all();
}

void Notifier::run(std::shared_ptr<NotifierEvents> events, WdtNotifyFunction notify) {
    const PriorityPlan plan = planForThisThread();
    setThisThreadNice(plan.waiting);
    uint32_t counter = 0;
    for (;;) {
        pollfd waits[2] = {{events->cancel, POLLIN, 0}, {events->notification, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (((waits[0].revents | waits[1].revents) & (POLLERR | POLLNVAL)) != 0) {
            break;
        }
        // Cancel is tested first, so when both events are set the thread ends without another
        // call.
        if ((waits[0].revents & POLLIN) != 0) {
            clearEvent(events->cancel);
            showMessage(kNotifierCaption, kThreadReleased);
            break;
        }
        if ((waits[1].revents & POLLIN) == 0) {
            break;  // woken by nothing it waits for: the descriptors are not what they were
        }
        setThisThreadNice(plan.calling);
        ++counter;
        // The count starts anew with each thread, so the first call sees 1. The pointer is to a
        // local variable and must not outlive the thread.
        notify(&counter);
        clearEvent(events->notification);
        setThisThreadNice(plan.waiting);
    }
    events->gateTaken = false;
    // Drops the reference before ended(), so that waitForEnd returns only after this thread has
    // let go of the events.
    events.reset();
    ended();
}

Notifier& processNotifier() {
    // Never destroyed: a notifier thread may still run while the process exits.
    static auto* notifier = new Notifier;
    return *notifier;
}

}  // namespace sentrim::dogkit
