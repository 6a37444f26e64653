/*
 * A mutex-guarded queue and a condition variable hand jobs from the submitting threads to the one
 * thread that answers them.
 */
#include "disk_worker.h"

#include "disk_driver.h"

namespace sentrim::board {

DiskWorker::~DiskWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DiskWorker::submit(uint32_t code, std::vector<uint8_t> input, uint32_t outputCapacity,
                        Done done) {
    std::lock_guard lock(mutex_);
    jobs_.push_back({code, std::move(input), outputCapacity, std::move(done)});
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void DiskWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Tested before the queue, so a stop wins over jobs still waiting.
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs with the mutex released, so submit() does not wait for the disk, even when called
        // from the callback.
        job.done(handleDiskRequest(*source_, drive_, job.code, job.input, job.outputCapacity));
    }
}

}  // namespace sentrim::board
