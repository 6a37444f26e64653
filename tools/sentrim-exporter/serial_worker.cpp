/*
 * Runs posted functions on one thread in the order of posting. The destructor sets the stop flag,
 * but the thread leaves only once the queue is empty too.
 */
#include "serial_worker.h"

namespace sentrim::exporter {

// thread_ is the last member, so the lock, queue and flag exist before work() touches them.
SerialWorker::SerialWorker() : thread_([this] { work(); }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    thread_.join();
}

void SerialWorker::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_all();
}

void SerialWorker::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;  // stopping, and nothing left
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so a task may post another.
        task();
    }
}

}  // namespace sentrim::exporter
