/*
 * Runs the board simulator as a child process on a root directory that the object holds, and
 * passes that root to the libraries under test through the environment. A normal start spawns the
 * program and polls until its device socket appears, the child exits or time runs out; the child's
 * id stays in pid_ until it has ended. A separate path runs a simulator that is expected to refuse
 * its arguments, and returns its exit status and error output without touching pid_.
 */
#include "boardsim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "start_program.h"
#include "stop_child_process.h"

namespace sentrim::testing {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(10);

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Starts boardsim on `root` with `arguments`; its stderr goes to `errorFd` unless that is -1.
// The process id, or -1.
pid_t spawnBoardsim(const std::string& root, const std::vector<std::string>& arguments,
                    int errorFd) {
    std::vector<std::string> words = {BOARDSIM_PATH, "--root", root};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return startProgram(std::move(words), errorFd);
}

}  // namespace

// directory_ must be declared before root_, because members are initialised in declaration order.
// The variable is set for the whole process, so the object constructed last decides its value.
BoardsimProcess::BoardsimProcess() : root_(directory_.path()) {
    if (!root_.empty()) {
        ::setenv("SENTRIM_ROOT", root_.c_str(), 1);
    }
}

// The simulator ends before the directory goes.
BoardsimProcess::~BoardsimProcess() {
    stop();
}

bool BoardsimProcess::start(const std::vector<std::string>& arguments) {
    // A second start would overwrite pid_ and lose track of the running child.
    if (root_.empty() || running()) {
        return false;
    }
    const std::string device = root_ + "/dev/KBIODD";
    ::unlink(device.c_str());  // a socket left by an earlier run must not count as ready
    const pid_t pid = spawnBoardsim(root_, arguments, -1);
    if (pid < 0) {
        return false;
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (exists(device)) {
            return true;
        }
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs. Once it returns the id, the child
        // is reaped and the id may be reused, so pid_ must be cleared.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop();
    return false;
}

bool BoardsimProcess::stop() {
    if (!running()) {
        return false;
    }
    const bool clean = stopChildProcess(pid_, kStopTimeout);
    pid_ = -1;
    return clean;
}

int BoardsimProcess::runRefused(const std::vector<std::string>& arguments,
                                std::string& output) const {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = spawnBoardsim(root_, arguments, pipeFds[1]);
    ::close(pipeFds[1]);
    // The parent's write end is closed by now; left open, it would keep the read loop below from
    // ever seeing end of file.
    if (pid < 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    // A simulator that serves after all is killed after a bounded wait, and fails the test.
    const std::optional<int> status = waitForChildExit(pid, kStopTimeout);
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    // A timeout or death by a signal also gives -1, which no real exit status can be.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::unique_ptr<sentrim::board::ControlClient> BoardsimProcess::control() const {
    return std::make_unique<sentrim::board::ControlClient>(root_);
}

}  // namespace sentrim::testing
