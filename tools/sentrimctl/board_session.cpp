#include "board_session.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board_failure_text.h"
#include "sentrim/platform/root.h"

namespace sentrim::tools {

namespace {

struct Remote {
    int socket = -1;
    sockaddr_in address{};
    bool open = false;
    std::string name;
};

Remote& remote() {
    static Remote state;
    return state;
}

void closeAtExit() {
    if (remote().open) {
        SNTCloseSession(&remote().socket);
        remote().open = false;
    }
}

// True when the server has closed the session's connection (or it broke): the receiver has seen
// its end, so a look at the socket finds the end of the stream or an error instead of "nothing
// yet".
bool serverClosedTheConnection() {
    char byte = 0;
    const ssize_t got = ::recv(remote().socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

std::string closedConnectionText() {
    return "the monitoring server at " + remote().name +
           " closed the connection: it does not serve this computer's address (it is not "
           "among the networks of sentrimd --allow), or the server stopped. Ask for this address "
           "to be allowed, or start the server again";
}

}  // namespace

std::string localBoardText(int error) {
    return programs::boardFailureText(error, platform::rootDirectory(),
                                      platform::devicePath("KBIODD"));
}

int readFailed(const std::string& what, int error) {
    if (!remoteBoard()) {
        return commandFailed("cannot read " + what + ": " + localBoardText(error));
    }
    if (serverClosedTheConnection()) {
        return commandFailed("cannot read " + what + ": " + closedConnectionText());
    }
    return commandFailed("cannot read " + what + ": the monitoring server at " + remote().name +
                         " is connected but did not give it: its board does not answer the "
                         "server, or the server did not answer in time");
}

int changeFailed(const std::string& what, int error) {
    if (!remoteBoard()) {
        return commandFailed(what + " was not changed: " + localBoardText(error));
    }
    if (serverClosedTheConnection()) {
        return commandFailed(what + " was not changed: " + closedConnectionText());
    }
    // The server refused a change the values of which were checked; whether its board answers
    // tells a read-only server from a board that does not answer it.
    SystemInfoRecord record{};
    if (SNTGetSystemInfo(&record, boardSession()) == 1) {
        return commandFailed(what + " was not changed: the monitoring server at " + remote().name +
                             " takes no changes (it runs with --read-only), while its board "
                             "answers. Make the change through a server that takes changes, "
                             "or on the board itself");
    }
    return commandFailed(what + " was not changed: the board behind the monitoring server at " +
                         remote().name + " does not answer the server");
}

bool connectBoardSession(const std::string& host, int port) {
    Remote& r = remote();
    r.name = host + ":" + std::to_string(port);
    // The session's receiver thread starts with the stop signals blocked, so they reach the
    // command that waits for them (events) and never a thread of the library.
    sigset_t stop, previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, &previous);
    const int32_t connected = SNTConnectSession(host.c_str(), port, &r.address, &r.socket);
    const int error = errno ^ 0x20000000;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (connected != 1) {
        std::fprintf(stderr, "sentrimctl: cannot reach the board's monitoring server at %s: %s\n",
                     r.name.c_str(), error == ENOENT ? "no such host" : std::strerror(error));
        return false;
    }
    r.open = true;
    std::atexit(closeAtExit);
    return true;
}

SessionHandle boardSession() {
    return remote().open ? &remote().socket : nullptr;
}

bool remoteBoard() {
    return remote().open;
}

const std::string& remoteBoardName() {
    return remote().name;
}

int localOnly(const std::string& what) {
    std::fprintf(stderr,
                 "sentrimctl: %s reads the board through its driver and has no remote form; "
                 "run it on the board itself, without --host\n",
                 what.c_str());
    return kUsageStatus;
}

CommandAction localBoardOnly(std::string what, CommandAction action) {
    return [what = std::move(what), action = std::move(action)] {
        return remoteBoard() ? localOnly(what) : action();
    };
}

}  // namespace sentrim::tools
