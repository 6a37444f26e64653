// The monitoring server of a process: start, stop and the accept thread, which serves one
// connection at a time (server_connection.h). SNTStartServer and SNTStopServer are this with the
// default options; a host program (sentrimd) sets its own.
//
// At most one server per process. The caller's listening-socket variable and address record stay
// the caller's: the accept thread writes each client's address into the record. stopServer wakes
// the accept thread and a connection being served, and returns once the accept thread has ended,
// so the thread never outlives the variables it was handed.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "server_board.h"
#include "server_options.h"

namespace sentrim::snt {

// Listens on every IPv4 address at `port` (0 to 65535; 0 lets the system choose, which the
// listening socket then tells), checks that the board's parameter store can be read and starts
// the accept thread. True when the server runs. On false nothing is left open and
// *listeningSocket is -1 (when the socket was made); a second start while a server runs fails.
bool startServer(int32_t port, sockaddr_in* address, int* listeningSocket,
                 const ServerOptions& options, ServerBoard& board = localServerBoard());

// Sets the stop flag, ends the process's error-event subscription, wakes and joins the accept
// thread (which ends the connection it serves) and closes the listening socket; the caller's
// variable then holds -1. Without a running server only the first two steps happen.
void stopServer(int* listeningSocket);

}  // namespace sentrim::snt
