// The board server's one event loop: a thread that waits on every listening socket and connection
// with epoll and runs their handlers, one at a time. Everything the handlers touch (the board,
// the servers, their connections) is therefore used by this thread only; other threads hand it
// work with post() or call() and never touch that state themselves.
#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace sentrim::board {

class EventLoop {
  public:
    // Called with the epoll events that are ready on the watched descriptor.
    using Handler = std::function<void(uint32_t events)>;
    using WatchId = uint64_t;

    EventLoop() = default;
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Starts the loop's thread. False with `error` set when epoll cannot be set up.
    bool start(std::string& error);
    // Runs the tasks still posted, then ends the thread. Watches stay registered; their owners
    // remove them.
    void stop();
    bool running() const { return thread_.joinable(); }

    // True on the loop's own thread (or when the loop does not run: then the caller is the only
    // user of the state).
    bool inLoopThread() const;

    // Before start(): `keeper` runs on the loop thread before every wait for events. It does the
    // work that time makes due and says how long until more is due; the loop then sleeps that
    // long at most (nullopt: until an event comes). Nothing wakes the loop for time otherwise.
    using Timekeeper = std::function<std::optional<std::chrono::nanoseconds>()>;
    void setTimekeeper(Timekeeper keeper) { timekeeper_ = std::move(keeper); }

    // Runs `task` on the loop thread, now when called there or when the loop does not run.
    // Blocks until it has run.
    void call(const std::function<void()>& task);

    // Hands `task` to the loop thread without waiting for it; any thread. A task handed over
    // after stop() has begun is dropped (what it would answer is gone with the loop).
    void post(std::function<void()> task);

    // Loop thread only. Watches `fd` for `events` (EPOLLIN, EPOLLOUT); 0 when epoll refuses.
    WatchId watch(int fd, uint32_t events, Handler handler);
    void modify(WatchId id, uint32_t events);
    // Stops watching; a handler removed while events are being dispatched is not called again.
    void unwatch(WatchId id);

  private:
    struct Watch {
        int fd;
        Handler handler;
    };

    void run();
    // The time-out of the next wait: the timekeeper's, in whole milliseconds rounded up; -1 for
    // none.
    int waitMilliseconds();
    void runPosted();

    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    bool stopping_ = false;  // loop thread only
    std::unordered_map<WatchId, Watch> watches_;
    Timekeeper timekeeper_;
    WatchId nextId_ = 1;

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::function<void()>> posted_;
    bool stopRequested_ = false;
    bool accepting_ = false;  // whether post() hands tasks over; under mutex_
};

}  // namespace sentrim::board
