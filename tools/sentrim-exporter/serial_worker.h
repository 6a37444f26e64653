// One long-lived thread that runs tasks one after another, in the order they were posted. Long-
// lived, because the first requests a thread makes through the libraries cost several times what
// later ones do.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sentrim::exporter {

class SerialWorker {
  public:
    SerialWorker();
    // Runs the tasks still queued, then ends the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `task` and returns at once; `task` must not throw.
    void post(std::function<void()> task);

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace sentrim::exporter
