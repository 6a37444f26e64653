// Calls each task at its deadline, on one thread of its own, unless it was cancelled first. The
// exporter's answers that must not wait past a time limit (a scrape of a board that does not
// answer, a probe waiting for its turn) are given through it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace sentrim::exporter {

class DeadlineTimer {
  public:
    using Clock = std::chrono::steady_clock;
    using Id = uint64_t;

    DeadlineTimer();
    // Drops the tasks still waiting, without calling them, and ends the thread; a task running
    // at that moment ends first.
    ~DeadlineTimer();
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // Calls `task` at `deadline` (at once when it has passed) on the timer's thread; `task`
    // must not throw and should be quick. The id cancels it.
    Id at(Clock::time_point deadline, std::function<void()> task);
    // Forgets the task `id` if it has not started; harmless for one that ran or was cancelled.
    void cancel(Id id);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    Id next_ = 1;
    // By deadline, then by id: the order tasks are called in.
    std::map<std::pair<Clock::time_point, Id>, std::function<void()>> tasks_;
    std::map<Id, Clock::time_point> deadlines_;
    std::thread thread_;
};

}  // namespace sentrim::exporter
