// Runs the requests of one machine disk on a thread of its own, so that a disk that takes its
// time (spinning up, retrying) holds up only its own drive, never the board's other devices. The
// requests of the drive run one after another, in the order they came; each reply goes to the
// callback given with its request, on the worker's thread.
//
// The thread starts with the first request and ends with the worker, after the request it is
// running (the disk's commands are bounded by their own timeouts); requests still waiting then
// are dropped unanswered, as their connections are gone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "disk_source.h"
#include "driver_reply.h"

namespace sentrim::board {

class DiskWorker {
  public:
    using Done = std::function<void(const DriverReply&)>;

    DiskWorker(std::shared_ptr<DiskSource> source, unsigned drive)
        : source_(std::move(source)), drive_(drive) {}
    ~DiskWorker();
    DiskWorker(const DiskWorker&) = delete;
    DiskWorker& operator=(const DiskWorker&) = delete;

    // Queues one request of the drive (disk_driver.h); `done` gets its reply.
    void submit(uint32_t code, std::vector<uint8_t> input, uint32_t outputCapacity, Done done);

  private:
    struct Job {
        uint32_t code;
        std::vector<uint8_t> input;
        uint32_t outputCapacity;
        Done done;
    };

    void run();

    const std::shared_ptr<DiskSource> source_;
    const unsigned drive_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace sentrim::board
