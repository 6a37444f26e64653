#include "program_run.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sentrim::testing {

CommandRun runCommand(const std::string& program, const std::string& arguments) {
    CommandRun run;
    const std::string command = program + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

RunningProgram::RunningProgram(const std::string& program, std::vector<std::string> arguments) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : arguments) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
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

}  // namespace sentrim::testing
