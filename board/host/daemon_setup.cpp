/*
 * Gives a daemon's main thread its start-up steps and its stop check. The stop signals have to be
 * blocked before other threads start, because one left unblocked elsewhere could end the process
 * before stopRequested() collects it.
 */
#include "daemon_setup.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sentrim/platform/root.h"

namespace sentrim::board {

sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signals;
}

bool takeRoot(const std::string& root, RootLock& lock, std::string& error) {
    if (!sentrim::platform::makeDirectories(root + "/dev") ||
        !sentrim::platform::makeDirectories(root + "/run")) {
        error = "cannot create " + root + "/dev and " + root + "/run: " + std::strerror(errno);
        return false;
    }
    return lock.acquire(root, error);
}

bool stopRequested(const sigset_t& signals, std::chrono::milliseconds tick) {
    // Splits the tick for timespec, whose nanosecond part must stay below one second: 1500 ms
    // becomes 1 s and 500,000,000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(tick);
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>(std::chrono::nanoseconds(tick - seconds).count())};
    // A timeout returns -1, as does an interrupted wait, so both mean no stop yet.
    return sigtimedwait(&signals, nullptr, &wait) > 0;
}

void raiseOpenFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace sentrim::board
