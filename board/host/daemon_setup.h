// What the board daemons (boardsim, sentrim-hwd) share around their main loop: taking their root
// directory, the signals that stop them (taken synchronously by the main thread) and the report
// of a board server's warnings.
#pragma once

#include <signal.h>

#include <chrono>

#include <string>

#include "board_server.h"
#include "root_lock.h"

namespace sentrim::board {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every thread it starts
// afterwards) and ignores SIGPIPE; the set to wait for with stopRequested().
sigset_t blockStopSignals();

// Makes ROOT/dev and ROOT/run and takes the root's lock; false with `error` set when either
// fails (another daemon serving the root names its process id).
bool takeRoot(const std::string& root, RootLock& lock, std::string& error);

// Waits up to `tick` for one of `signals`; true when one came.
bool stopRequested(const sigset_t& signals, std::chrono::milliseconds tick);

// Raises this process's open-file limit to its hard limit, to serve as many connections as the
// system allows.
void raiseOpenFileLimit();

}  // namespace sentrim::board
