#include "remote_prober.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace sentrim::exporter {

struct RemoteProber::Job {
    ProbeTarget target;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    bool connected = false;  // the session is open and not yet being closed
    int socket = -1;         // the session's socket variable: stays here until the close
    ProbeOutcome outcome;

    // Called with `mutex` held: a session still open is shut down, so that the calls waiting
    // in it fail at once; the worker still closes it.
    void abandon() {
        abandoned = true;
        if (connected) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }
};

ProbeOutcome RemoteProber::probe(const ProbeTarget& target,
                                 std::chrono::steady_clock::time_point deadline) {
    auto job = std::make_shared<Job>();
    job->target = target;
    worker_.post([job] { run(*job); });
    std::unique_lock lock(job->mutex);
    if (!job->finished.wait_until(lock, deadline, [&] { return job->done; })) {
        job->abandon();
        ProbeOutcome timedOut;
        timedOut.failure = "timed out";
        timedOut.snapshot.local = false;
        return timedOut;
    }
    return std::move(job->outcome);
}

void RemoteProber::run(Job& job) {
    {
        std::lock_guard lock(job.mutex);
        if (job.abandoned) {
            return;  // its caller has answered already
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
    std::lock_guard lock(job.mutex);
    job.outcome = std::move(outcome);
    job.done = true;
    job.finished.notify_all();
}

}  // namespace sentrim::exporter
