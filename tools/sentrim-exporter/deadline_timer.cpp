#include "deadline_timer.h"

namespace sentrim::exporter {

DeadlineTimer::DeadlineTimer() : thread_([this] { run(); }) {}

DeadlineTimer::~DeadlineTimer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

DeadlineTimer::Id DeadlineTimer::at(Clock::time_point deadline, std::function<void()> task) {
    Id id = 0;
    {
        std::lock_guard lock(mutex_);
        id = next_++;
        tasks_.emplace(std::make_pair(deadline, id), std::move(task));
        deadlines_.emplace(id, deadline);
    }
    changed_.notify_all();
    return id;
}

void DeadlineTimer::cancel(Id id) {
    std::lock_guard lock(mutex_);
    const auto found = deadlines_.find(id);
    if (found == deadlines_.end()) {
        return;
    }
    tasks_.erase(std::make_pair(found->second, id));
    deadlines_.erase(found);
}

void DeadlineTimer::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto first = tasks_.begin();
        // A copy: the task may be cancelled, and its entry gone, while the thread waits.
        const Clock::time_point deadline = first->first.first;
        if (deadline > Clock::now()) {
            changed_.wait_until(lock, deadline);
            continue;
        }
        std::function<void()> task = std::move(first->second);
        deadlines_.erase(first->first.second);
        tasks_.erase(first);
        lock.unlock();
        task();
        task = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
    }
}

}  // namespace sentrim::exporter
