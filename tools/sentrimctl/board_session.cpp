#include "board_session.h"

#include <netinet/in.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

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
    return 2;
}

CommandAction localBoardOnly(std::string what, CommandAction action) {
    return [what = std::move(what), action = std::move(action)] {
        return remoteBoard() ? localOnly(what) : action();
    };
}

}  // namespace sentrim::tools
