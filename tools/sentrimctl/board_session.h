// The board sentrimctl's commands reach: the local board, or a remote board through a session
// with its monitoring server (--host, --port). Commands pass boardSession() as the session
// argument of every SNT function; those that reach the board only through the hardware access
// library (disks, the board clock, firmware images) have no remote form and refuse under --host.
#pragma once

#include <string>

#include "snt_api.h"
#include "subcommand.h"

namespace sentrim::tools {

// The port a remote board's monitoring server listens on when --port is left out: sentrimd's.
inline constexpr int kDefaultServerPort = 7077;

// Opens the session with host:port for the rest of the run and closes it at exit. False, with a
// message on standard error, when it cannot be opened.
bool connectBoardSession(const std::string& host, int port);

// The session argument for every SNT call: null for the local board.
SessionHandle boardSession();
bool remoteBoard();
// "HOST:PORT" of the remote board; empty for the local one.
const std::string& remoteBoardName();

// Why the local board's driver failed a request with `error` (errno), and what to do.
std::string localBoardText(int error);

// Says on standard error that reading `what` failed and why; returns the exit status 1. `error`
// is errno right after the failed call: on the local board it tells the cause; over a session
// the state of the connection does.
int readFailed(const std::string& what, int error);

// As readFailed, for a change the board did not take; the values were checked beforehand. Over a
// session, a server that refuses a change while its board answers serves read-only.
int changeFailed(const std::string& what, int error);

// Says that `what` has no remote form; returns the exit status 2.
int localOnly(const std::string& what);
// `action` for the local board; under --host the command `what` refuses as localOnly does.
CommandAction localBoardOnly(std::string what, CommandAction action);

}  // namespace sentrim::tools
