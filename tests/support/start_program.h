// Starting a program as a child process of a test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sentrim::testing {

// Runs in the child between fork and exec (so it may only make system calls); false keeps the
// program from running and ends the child with kChildSetupFailed.
using ChildSetup = bool (*)();
constexpr int kChildSetupFailed = 125;

// Runs words[0] with the arguments words[1...]; its stderr goes to `errorFd` and its stdout to
// `outputFd` unless they are -1, after `setup` when one is given. The child's process id, or -1
// when it could not be forked. A program that cannot be run exits with status 127.
pid_t startProgram(std::vector<std::string> words, int errorFd = -1, int outputFd = -1,
                   ChildSetup setup = nullptr);

}  // namespace sentrim::testing
