/*
 * Forks and execs a program with its argument list built before the fork, so that this code
 * allocates no memory in the child.
 */
#include "start_program.h"

#include <unistd.h>

namespace sentrim::testing {

pid_t startProgram(std::vector<std::string> words, int errorFd, int outputFd, ChildSetup setup) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (outputFd >= 0) {
            ::dup2(outputFd, STDOUT_FILENO);
        }
        if (errorFd >= 0) {
            ::dup2(errorFd, STDERR_FILENO);
        }
        if (setup != nullptr && !setup()) {
            ::_exit(kChildSetupFailed);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace sentrim::testing
