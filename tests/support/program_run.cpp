#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "stop_child_process.h"

namespace sentrim::testing {

namespace {

std::string readToEnd(FILE* stream) {
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

}  // namespace

CommandRun runCommand(const std::string& program, const std::string& arguments) {
    CommandRun run;
    const std::string command = program + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    run.output = readToEnd(pipe);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

RunningProgram::RunningProgram(const std::string& program, std::vector<std::string> arguments,
                               ChildSetup setup) {
    int fds[2];
    // Close-on-exec keeps the reading end out of the program; its dup'ed output stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    arguments.insert(arguments.begin(), program);
    pid_ = startProgram(std::move(arguments), fds[1], fds[1], setup);
    ::close(fds[1]);
    output_ = ::fdopen(fds[0], "r");
}

RunningProgram::~RunningProgram() {
    stop();
    if (output_ != nullptr) {
        std::fclose(output_);
    }
}

std::vector<std::string> RunningProgram::readUntil(const std::string& text) {
    std::vector<std::string> lines;
    char line[1024];
    while (output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr) {
        lines.emplace_back(line);
        if (lines.back().find(text) != std::string::npos) {
            return lines;
        }
    }
    return {};
}

std::string RunningProgram::readAll() {
    return output_ != nullptr ? readToEnd(output_) : std::string();
}

int RunningProgram::wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunningProgram::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
    }
    return wait();
}

bool RunningProgram::stopWithin(std::chrono::milliseconds grace) {
    if (pid_ <= 0) {
        return false;
    }
    const bool stopped = stopChildProcess(pid_, grace);
    pid_ = -1;
    return stopped;
}

size_t countOccurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace sentrim::testing
