/*
 * Runs a probe in a separate process that can be killed, and brings its answer back over a socket
 * pair. probe() starts a worker if none is held, sends one request line, then loops over poll,
 * recv and decodeProbeAnswer until the bytes make a whole answer. start() sets the process id and
 * the channel together and end() clears them together, so a channel of -1 means that no worker is
 * held. An answered probe leaves the worker running for the next call. Nothing here locks, so only
 * one thread at a time may use an object.
 */
#include "probe_worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "probe_worker.h"

extern char** environ;

namespace sentrim::exporter {

namespace {

// The descriptors above the worker's channel are closed in the worker.
constexpr int kFirstClosed = kProbeWorkerChannel + 1;

// Starts `program` as a worker on `channel`, its signals unblocked and at their defaults.
pid_t spawnWorker(const std::string& program, int channel, int& error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The copy made by dup2 is not close-on-exec, so it survives the exec although both ends of
    // the pair were opened with SOCK_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, channel, kProbeWorkerChannel);
    // This has to follow the dup2: file actions run in order, and a channel numbered 4 or more
    // would be closed before it was copied.
    posix_spawn_file_actions_addclosefrom_np(&actions, kFirstClosed);
    sigset_t none;
    sigemptyset(&none);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGPIPE);
    // A signal mask outlives an exec, and main blocks SIGTERM and SIGINT; without the empty mask
    // the worker would start with them blocked.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string name = "sentrim-exporter";
    std::string argument = kProbeWorkerArgument;
    char* const argv[] = {name.data(), argument.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number, so the caller gets it through `error` and not through
    // errno.
    error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

}  // namespace

ProbeWorkerProcess::~ProbeWorkerProcess() {
    end();
}

bool ProbeWorkerProcess::start(std::string& failure) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        failure = std::string("cannot start a probe worker: ") + std::strerror(errno);
        return false;
    }
    // The worker's end must not already be its channel's number: dup2 onto itself would leave
    // it to be closed at the exec.
    int workerEnd = ends[1];
    if (workerEnd == kProbeWorkerChannel) {
        // Gives the lowest free descriptor from 4 up, or -1, in which case the spawn below is
        // skipped.
        workerEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kFirstClosed);
        ::close(ends[1]);
    }
    int error = 0;
    const pid_t pid = workerEnd >= 0 ? spawnWorker(program_, workerEnd, error) : -1;
    // The exporter's copy must go: while it stayed open, recv would not see end of file when the
    // worker died.
    if (workerEnd >= 0) {
        ::close(workerEnd);
    } else {
        error = errno;
    }
    if (pid < 0) {
        ::close(ends[0]);
        failure = std::string("cannot start a probe worker: ") + std::strerror(error);
        return false;
    }
    pid_ = pid;
    channel_ = ends[0];
    return true;
}

void ProbeWorkerProcess::end() {
    if (channel_ >= 0) {
        ::close(channel_);
        channel_ = -1;
    }
    // The guard matters, since kill with -1 would signal every process the exporter may signal.
    // SIGKILL needs no help from the worker, so the wait that reaps it is short.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

ProbeWorkerProcess::Result ProbeWorkerProcess::probe(const ProbeTarget& target,
                                                     Clock::time_point deadline, int stop,
                                                     ProbeOutcome& outcome, std::string& failure) {
    if (channel_ < 0 && !start(failure)) {
        return Result::kFailed;
    }
    // MSG_NOSIGNAL turns a worker that died since its last probe into a failed send, where a
    // SIGPIPE could end the exporter.
    const std::string request = encodeProbeRequest(target);
    // A request line fits in the empty channel's buffer: it goes out whole at once.
    if (::send(channel_, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(request.size())) {
        end();
        failure = "the probe worker ended";
        return Result::kFailed;
    }
    std::string received;
    char buffer[16384];
    for (;;) {
        // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not a busy loop of zero waits
        // or an early timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            end();
            return Result::kTimedOut;
        }
        pollfd waits[] = {{channel_, POLLIN, 0}, {stop, POLLIN, 0}};
        // The cap keeps the wait within an int; a deadline 90 s away is waited for in two turns.
        const int ready =
            ::poll(waits, 2, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
        if (ready < 0 && errno != EINTR) {
            end();
            failure = std::string("cannot wait for the probe worker: ") + std::strerror(errno);
            return Result::kFailed;
        }
        // Either the wait ran out or a signal broke it; the top of the loop works out the time
        // left again.
        if (ready <= 0) {
            continue;
        }
        // Looked at before the channel, so a stop wins over an answer that arrives with it. The
        // descriptor is not read, so it stays readable for others that wait on it.
        if (waits[1].revents != 0) {
            end();
            return Result::kStopped;
        }
        const ssize_t n = ::recv(channel_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            end();
            failure = "the probe worker ended";
            return Result::kFailed;
        }
        // A stream may split an answer anywhere, so the whole text so far is decoded after each
        // read; a page of 1 MiB takes at least 64 reads.
        received.append(buffer, static_cast<size_t>(n));
        switch (decodeProbeAnswer(received, outcome)) {
            // Leaves the switch only; the loop goes on under the same deadline.
            case AnswerProgress::kIncomplete:
                break;
            case AnswerProgress::kComplete:
                return Result::kAnswered;
            case AnswerProgress::kMalformed:
                end();
                failure = "the probe worker answered nonsense";
                return Result::kFailed;
        }
    }
}

}  // namespace sentrim::exporter
