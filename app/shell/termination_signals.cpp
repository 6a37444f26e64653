#include "termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace sentrim::app {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The write end of the pipe the handler reports through; -1 while no object is installed.
std::atomic<int> reportFd{-1};

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const int fd = reportFd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request, so a lost byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (reportFd.load() >= 0 || ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    reportFd.store(pipe_[1]);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        struct sigaction previous {};
        ::sigaction(number, nullptr, &previous);
        // A shell starts background programs with SIGINT ignored (and nohup does so with
        // SIGHUP); such a program is meant to stay deaf to them, so only SIGTERM is taken
        // over regardless.
        if (number != SIGTERM && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(number, &action, nullptr);
        handled_.push_back(number);
    }
}

TerminationSignals::~TerminationSignals() {
    if (pipe_[1] < 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : handled_) {
        ::sigaction(number, &action, nullptr);
    }
    reportFd.store(-1);
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationSignals::drain() {
    std::array<unsigned char, 16> numbers{};
    int last = 0;
    ssize_t count;
    while ((count = ::read(pipe_[0], numbers.data(), numbers.size())) > 0) {
        last = numbers[static_cast<size_t>(count - 1)];
    }
    if (last != 0) {
        emit closeRequested(last);  // several signals at once ask for the same thing
    }
}

}  // namespace sentrim::app
