#include "remote_prober.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

namespace sentrim::exporter {

struct RemoteProber::Job {
    ProbeTarget target;
    std::mutex mutex;
    Done done;               // called once, by whichever of finish and giveUp comes first
    bool abandoned = false;  // given up on: its caller has been answered
    bool connected = false;  // the session is open and not yet being closed
    int socket = -1;         // the session's socket variable: stays here until the close

    // Tells the caller `outcome` unless it has been answered already.
    void finish(ProbeOutcome outcome) {
        Done call;
        {
            std::lock_guard lock(mutex);
            if (abandoned) {
                return;
            }
            abandoned = true;
            call = std::move(done);
        }
        call(std::move(outcome));
    }

    // Answers the caller with `failure` unless it has been answered already; a session still
    // open is shut down, so that the calls waiting in it fail at once (the worker still closes
    // it).
    void giveUp(const std::string& failure) {
        Done call;
        {
            std::lock_guard lock(mutex);
            if (abandoned) {
                return;
            }
            abandoned = true;
            if (connected) {
                ::shutdown(socket, SHUT_RDWR);
            }
            call = std::move(done);
        }
        ProbeOutcome outcome;
        outcome.failure = failure;
        outcome.snapshot.local = false;
        call(std::move(outcome));
    }
};

RemoteProber::RemoteProber() : watcher_([this] { watchDeadlines(); }) {}

RemoteProber::~RemoteProber() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    watcher_.join();
    // The worker (destroyed next) runs what is still queued: probes given up on, which end at
    // once.
}

void RemoteProber::probe(const ProbeTarget& target, Clock::time_point deadline, Done done) {
    auto job = std::make_shared<Job>();
    job->target = target;
    job->done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        deadlines_.emplace(deadline, job);
    }
    changed_.notify_all();
    worker_.post([job] { run(*job); });
}

void RemoteProber::watchDeadlines() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (deadlines_.empty()) {
            changed_.wait(lock, [&] { return stopping_ || !deadlines_.empty(); });
        } else {
            changed_.wait_until(lock, deadlines_.begin()->first);
        }
        std::vector<std::shared_ptr<Job>> due;
        const auto end = stopping_ ? deadlines_.end() : deadlines_.upper_bound(Clock::now());
        for (auto entry = deadlines_.begin(); entry != end; ++entry) {
            if (auto job = entry->second.lock()) {
                due.push_back(std::move(job));
            }
        }
        deadlines_.erase(deadlines_.begin(), end);
        const bool stop = stopping_;
        lock.unlock();
        for (const auto& job : due) {
            job->giveUp(stop ? "stopped" : "timed out");
        }
        lock.lock();
        if (stop && deadlines_.empty()) {
            return;
        }
    }
}

void RemoteProber::run(Job& job) {
    {
        std::lock_guard lock(job.mutex);
        if (job.abandoned) {
            return;  // its caller has been answered already
        }
    }
    ProbeOutcome outcome;
    outcome.snapshot.local = false;
    sockaddr_in address{};
    if (SNTConnectSession(job.target.host.c_str(), job.target.port, &address, &job.socket) != 1) {
        const int error = errno ^ 0x20000000;
        outcome.failure = error == ENOENT ? "no such host" : std::strerror(error);
    } else {
        {
            std::lock_guard lock(job.mutex);
            job.connected = true;
            if (job.abandoned) {
                ::shutdown(job.socket, SHUT_RDWR);
            }
        }
        try {
            outcome.snapshot = readRemoteBoard(&job.socket);
            if (!outcome.snapshot.reached) {
                outcome.failure = "the monitoring server answered no request";
            }
        } catch (const std::exception& error) {
            // The session is closed below all the same, so the next probe can open its own.
            outcome.snapshot = BoardSnapshot{};
            outcome.snapshot.local = false;
            outcome.failure = error.what();
        }
        {
            std::lock_guard lock(job.mutex);
            job.connected = false;
        }
        SNTCloseSession(&job.socket);
    }
    job.finish(std::move(outcome));
}

}  // namespace sentrim::exporter
