/*
 * Runs one thread that waits in epoll, calls the handlers of ready descriptors and runs tasks
 * handed over by call() and post(). Those two put the task in posted_ under mutex_ and write to an
 * eventfd, which ends the wait. watches_ is used without a lock, so watch(), modify() and
 * unwatch() belong on the loop thread. stop() ends the thread after the tasks already queued have
 * run.
 */
#include "event_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "sentrim/platform/unix_socket.h"

namespace sentrim::board {

using sentrim::platform::closeQuietly;

// The wake-up descriptor's watch id; real watches count from 1.
constexpr EventLoop::WatchId kWakeWatch = 0;

EventLoop::~EventLoop() {
    stop();
}

bool EventLoop::start(std::string& error) {
    if (running()) {
        return true;
    }
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeWatch;
    if (epollFd_ < 0 || wakeFd_ < 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event) != 0) {
        error = std::string("cannot set up the event loop: ") + std::strerror(errno);
        closeQuietly(epollFd_);
        closeQuietly(wakeFd_);
        epollFd_ = wakeFd_ = -1;
        return false;
    }
    // An earlier stop() leaves both set, and run() would then end at once.
    stopRequested_ = false;
    stopping_ = false;
    {
        std::lock_guard lock(mutex_);
        accepting_ = true;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void EventLoop::stop() {
    if (!running()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Both change under one lock, so a task that post() accepted is already in posted_ when
        // the loop sees the request to stop.
        stopRequested_ = true;
        accepting_ = false;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    // The loop uses both descriptors until it ends, so they are closed after the join. Since a
    // thread cannot join itself, stop() must come from another one.
    thread_.join();
    ::close(epollFd_);
    ::close(wakeFd_);
    epollFd_ = wakeFd_ = -1;
}

bool EventLoop::inLoopThread() const {
    // With no loop running, any caller counts as the loop thread, so call() runs its task
    // directly.
    return !running() || std::this_thread::get_id() == thread_.get_id();
}

void EventLoop::call(const std::function<void()>& task) {
    if (inLoopThread()) {
        task();
        return;
    }
    bool finished = false;
    std::unique_lock lock(mutex_);
    posted_.push_back([&] {
        task();
        std::lock_guard finishedLock(mutex_);
        finished = true;
        done_.notify_all();
    });
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    // The loop runs every posted task before it ends, so this wait always ends.
    done_.wait(lock, [&] { return finished; });
}

void EventLoop::post(std::function<void()> task) {
    // Under the lock, so that stop() cannot close the wake-up descriptor meanwhile.
    std::lock_guard lock(mutex_);
    if (!accepting_) {
        return;
    }
    posted_.push_back(std::move(task));
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

EventLoop::WatchId EventLoop::watch(int fd, uint32_t events, Handler handler) {
    // Ids are not reused, unlike descriptor numbers: an event for a removed watch on descriptor 7
    // cannot reach a new watch on the next descriptor 7.
    const WatchId id = nextId_++;
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
        return 0;
    }
    watches_.emplace(id, Watch{fd, std::move(handler)});
    return id;
}

void EventLoop::modify(WatchId id, uint32_t events) {
    const auto it = watches_.find(id);
    if (it == watches_.end()) {
        return;
    }
    epoll_event event{};
    event.events = events;
    // EPOLL_CTL_MOD replaces the stored id along with the mask, so it is given again.
    event.data.u64 = id;
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, it->second.fd, &event);
}

void EventLoop::unwatch(WatchId id) {
    const auto it = watches_.find(id);
    if (it == watches_.end()) {
        return;
    }
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    watches_.erase(it);
}

void EventLoop::runPosted() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) {
                stopping_ = stopRequested_;
                return;
            }
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        // Run without the lock, since a task may call post() and the wrapper from call() locks
        // mutex_ itself.
        task();
    }
}

int EventLoop::waitMilliseconds() {
    if (!timekeeper_) {
        return -1;
    }
    const std::optional<std::chrono::nanoseconds> next = timekeeper_();
    if (!next) {
        return -1;
    }
    if (*next <= std::chrono::nanoseconds::zero()) {
        return 0;
    }
    // Up, so that the work is due when the loop wakes; a day at most, well within an int.
    constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24);
    // 300 microseconds become 1 ms; rounded down they would be 0, and the loop would spin until
    // the time came.
    const auto milliseconds =
        std::chrono::ceil<std::chrono::milliseconds>(std::min(*next, kLongest)).count();
    return static_cast<int>(milliseconds);
}

void EventLoop::run() {
    std::array<epoll_event, 64> events{};
    while (!stopping_) {
        const int count = ::epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()),
                                       waitMilliseconds());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        bool woken = false;
        // Descriptor events first: a connection that ended before a task was posted is seen
        // ended by that task.
        for (int i = 0; i < count; ++i) {
            const WatchId id = events[static_cast<size_t>(i)].data.u64;
            if (id == kWakeWatch) {
                woken = true;
                continue;
            }
            // A handler may have removed this watch (or one later in the batch).
            const auto it = watches_.find(id);
            if (it != watches_.end()) {
                // A copy: the handler may unwatch itself.
                const Handler handler = it->second.handler;
                handler(events[static_cast<size_t>(i)].events);
            }
        }
        if (woken) {
            uint64_t value = 0;
            // Reading resets the counter, so several wake-ups cost one round. It comes before
            // runPosted(), since a task queued just after that has found the queue empty must keep
            // its own wake-up.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
            runPosted();
        }
    }
    // After a failed epoll_wait() this still runs what is queued, so a call() already waiting
    // returns.
    runPosted();
}

}  // namespace sentrim::board
