// Starting a program as a child process of a test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sentrim::testing {

// Runs words[0] with the arguments words[1...]; its stderr goes to `errorFd` and its stdout to
// `outputFd` unless they are -1. The child's process id, or -1 when it could not be forked. A
// program that cannot be run exits with status 127.
pid_t startProgram(std::vector<std::string> words, int errorFd = -1, int outputFd = -1);

}  // namespace sentrim::testing
