/*
 * Answers board requests on worker threads, so that submit returns without waiting for the board.
 * A worker takes the oldest job, handles it and stores the answer for takeFinished; one mutex
 * guards both lists and the stop flag.
 */
#include "board_queue.h"

#include "server_requests.h"

namespace sentrim::tools {

BoardQueue::BoardQueue(snt::ServerBoard& board, bool readOnly, size_t threads,
                       std::function<void()> finished)
    : board_(board), readOnly_(readOnly), finishedCallback_(std::move(finished)) {
    // A count of 0 still starts one worker; without it no job would be answered.
    for (size_t i = 0; i < (threads > 0 ? threads : 1); ++i) {
        threads_.emplace_back(&BoardQueue::work, this);
    }
}

BoardQueue::~BoardQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Jobs not yet begun are dropped, while one in progress is finished before join returns.
        jobs_.clear();
    }
    wanted_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void BoardQueue::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wanted_.notify_one();
}

std::vector<BoardQueue::Finished> BoardQueue::takeFinished() {
    std::lock_guard lock(mutex_);
    return std::exchange(finished_, {});
}

void BoardQueue::work() {
    // The subscription requests are the server's own business: they never come here.
    snt::RequestHandlers handlers(board_, readOnly_, snt::EventForwarding{});
    std::unique_lock lock(mutex_);
    for (;;) {
        wanted_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) {
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocked while the board works, so that submitting and other workers can go on.
        lock.unlock();
        const std::span<const uint8_t> answer = handlers.handle(job.code, job.payload);
        Finished done{job.connection, std::vector<uint8_t>(answer.begin(), answer.end())};
        lock.lock();
        // One call while answers wait to be taken: the caller takes them all at once.
        const bool firstWaiting = finished_.empty();
        finished_.push_back(std::move(done));
        if (firstWaiting) {
            // Runs with mutex_ held: a callback that calls submit or takeFinished would deadlock.
            finishedCallback_();
        }
    }
}

}  // namespace sentrim::tools
