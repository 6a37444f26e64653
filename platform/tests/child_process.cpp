/*
 * Forks a child joined to its parent by two pipes, one for each direction, and gives both sides
 * the same send and receive calls over a single read end and a single write end. The stored pid is
 * positive just in a parent whose child has not been reaped; join, kill and the destructor test it
 * first, so a reaped pid is not waited for or signalled again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace sentrim::platform::test_support {

namespace {

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::function<int(ChildProcess&)>& body) {
    int toChild[2] = {-1, -1};
    int toParent[2] = {-1, -1};
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(toParent, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    const pid_t pid = ::fork();
    // The child drops the parent's ends. If it kept a write end of the pipe it reads, the parent's
    // exit would not show there as end of file.
    if (pid == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        readFd_ = toChild[0];
        writeFd_ = toParent[1];
        ::_exit(body(*this));
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    readFd_ = toParent[0];
    writeFd_ = toChild[1];
    pid_ = pid;
    if (pid < 0) {
        closeIfOpen(readFd_);
        closeIfOpen(writeFd_);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill();
    }
    closeIfOpen(readFd_);
    closeIfOpen(writeFd_);
}

bool ChildProcess::send(char byte) {
    ssize_t n;
    do {
        n = ::write(writeFd_, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

std::optional<char> ChildProcess::receive(std::chrono::milliseconds timeout) {
    pollfd fd{readFd_, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    char byte = 0;
    // A hang-up also makes poll return 1; the read then yields 0 bytes and the result is nullopt.
    if (rc != 1 || ::read(readFd_, &byte, 1) != 1) {
        return std::nullopt;
    }
    return byte;
}

std::optional<int> ChildProcess::join(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            return std::nullopt;
        }
        if (done < 0 && errno != EINTR) {
            pid_ = -1;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool ChildProcess::kill() {
    if (pid_ <= 0) {
        return false;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    pid_ = -1;
    // A child that had already exited by itself is reaped here too, but WIFSIGNALED is then false.
    return done > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace sentrim::platform::test_support
