/*
 * Queues remote probes for a set of threads, each of which owns one worker process. probe() wraps
 * a request in a shared Job, sets its deadline on the timer and queues it; serve() takes jobs in
 * order and turns the worker's result into finish() or giveUp(). The timer, a serving thread and
 * the destructor may all try to answer the same job, and the job's own lock lets the first one
 * win. The prober's lock guards the queue, the idle count and the stop flag, and is released while
 * a worker probes.
 */
#include "remote_prober.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "board_metrics.h"
#include "board_snapshot.h"
#include "probe_worker_process.h"

namespace sentrim::exporter {

// Shared by the timer's callback and by the queue or the thread serving it, so it outlives
// whichever is done first. `mutex` guards `done` and `answered`; the target and times are set
// before the job is shared.
struct RemoteProber::Job {
    ProbeTarget target;
    Clock::time_point start;
    Clock::time_point deadline;
    std::mutex mutex;
    Done done;              // called once, by whichever of finish and giveUp comes first
    bool answered = false;  // its caller has been answered
    DeadlineTimer::Id timer = 0;

    // Tells the caller `outcome` unless it has been answered already.
    void finish(ProbeOutcome outcome) {
        // Moved out under the lock but called after it is released, so a slow callback does not
        // block wasAnswered() or a second finish().
        Done call;
        {
            std::lock_guard lock(mutex);
            if (answered) {
                return;
            }
            answered = true;
            call = std::move(done);
        }
        call(std::move(outcome));
    }

    // Tells the caller the board was not reached, for `failure`.
    void giveUp(const std::string& failure) {
        ProbeOutcome outcome;
        outcome.failure = failure;
        BoardSnapshot unreached;
        unreached.local = false;
        ExpositionPage page;
        // The page is built before finish() looks at `answered`, so whoever comes second builds
        // one that is dropped.
        addBoardMetrics(page, unreached,
                        std::chrono::duration<double>(Clock::now() - start).count());
        outcome.page = page.text();
        finish(std::move(outcome));
    }

    bool wasAnswered() {
        std::lock_guard lock(mutex);
        return answered;
    }
};

RemoteProber::RemoteProber(ProberOptions options, DeadlineTimer& timer)
    : options_(std::move(options)), timer_(timer) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        throw std::runtime_error("cannot make the prober's event descriptor");
    }
}

RemoteProber::~RemoteProber() {
    std::deque<std::shared_ptr<Job>> waiting;
    {
        // Setting the flag under the lock keeps a thread from testing it, then going to sleep just
        // after the notify. Swapping the queue out lets its jobs be answered without the lock.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting.swap(queue_);
    }
    // Nobody reads the count back, so one write ends the polls of all the workers.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    queued_.notify_all();
    // Joined without the lock, which the threads need to see the flag. The descriptor is closed
    // only after this, as they may still be polling it.
    for (std::thread& thread : threads_) {
        thread.join();
    }
    for (const auto& job : waiting) {
        timer_.cancel(job->timer);
        job->giveUp("stopped");
    }
    ::close(stopFd_);
}

void RemoteProber::probe(const ProbeTarget& target, Clock::time_point deadline, Done done) {
    auto job = std::make_shared<Job>();
    job->target = target;
    job->start = Clock::now();
    job->deadline = deadline;
    job->done = std::move(done);
    // Answered at its deadline wherever it is then: waiting for its turn or running.
    job->timer = timer_.at(deadline, [job] { job->giveUp("timed out"); });
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back(job);
            if (idle_ == 0 && threads_.size() < options_.maxRunning) {
                threads_.emplace_back([this] { serve(); });
            }
            queued_.notify_one();
            return;
        }
    }
    // Reached only when the prober is stopping: the job was not queued, so no thread would answer
    // it.
    timer_.cancel(job->timer);
    job->giveUp("stopped");
}

void RemoteProber::serve() {
    // Lives as long as the thread, so one process can serve many jobs; its destructor ends the
    // process when serve() returns.
    ProbeWorkerProcess worker(options_.workerProgram);
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        // Tested before the queue is touched: the jobs still waiting are the destructor's to
        // answer.
        if (stopping_) {
            return;
        }
        const std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        if (!job->wasAnswered()) {  // else it timed out waiting for its turn
            ProbeOutcome outcome;
            std::string failure;
            // The timer answers the caller at the deadline, while the worker's own check of that
            // deadline frees this thread. The later of the two giveUp() calls has no effect.
            switch (worker.probe(job->target, job->deadline, stopFd_, outcome, failure)) {
                case ProbeWorkerProcess::Result::kAnswered:
                    job->finish(std::move(outcome));
                    break;
                case ProbeWorkerProcess::Result::kTimedOut:
                    job->giveUp("timed out");
                    break;
                case ProbeWorkerProcess::Result::kStopped:
                    job->giveUp("stopped");
                    break;
                case ProbeWorkerProcess::Result::kFailed:
                    job->giveUp(failure);
                    break;
            }
        }
        timer_.cancel(job->timer);
        lock.lock();
    }
}

}  // namespace sentrim::exporter
