// Runs a program of the project as a user runs it: to its end, or as a running process whose
// output is read line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "start_program.h"

namespace sentrim::testing {

struct CommandRun {
    int status = -1;     // the exit status, -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs "PROGRAM ARGUMENTS" through the shell and waits for its end.
CommandRun runCommand(const std::string& program, const std::string& arguments);

// How many times `part` stands in `text` (a program's output, say), overlaps included.
size_t countOccurrences(const std::string& text, const std::string& part);

// A program started with `arguments` (after `setup` in the child, see startProgram); stopped
// with SIGTERM (and waited for) when destroyed.
class RunningProgram {
  public:
    RunningProgram(const std::string& program, std::vector<std::string> arguments,
                   ChildSetup setup = nullptr);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Reads lines until one contains `text`; the lines read on the way, that one included. Empty
    // when the output ended first.
    std::vector<std::string> readUntil(const std::string& text);
    // Reads the output up to its end.
    std::string readAll();

    // Waits for the program to end by itself and returns its exit status (-1 when it did not
    // exit normally).
    int wait();

    // Sends SIGTERM and returns the exit status as wait() does.
    int stop();
    // Sends SIGTERM; true when the program ended within `grace` with exit status 0. One that
    // has not ended by then is killed.
    bool stopWithin(std::chrono::milliseconds grace);

    // The program's process id (-1 when it could not be started or has been waited for).
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

}  // namespace sentrim::testing
