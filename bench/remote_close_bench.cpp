// How long closing a remote board's window waits on the network: the time from the remote
// board link's stop() to the end of the sampling cycle it holds up, as the close sequence waits
// for it, in the two cases where the network would hold the cycle up longest: a connect that
// never completes (a loopback listener with a full backlog drops its SYNs, as a host behind a
// firewall that drops packets does; the kernel would try for about two minutes) and a reading
// the server never answers (the session client would wait 15 s).
//
//   build/bench/remote_close_bench [ROUNDS]     (default 40 rounds of each)
//
// Prints the median and the largest time of each. Goal: well under a second, that is at most
// 50 ms at the largest on this machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "link_cycle_thread.h"
#include "remote_board_link.h"
#include "scripted_session_server.h"
#include "stalling_listeners.h"

namespace {

using namespace std::chrono_literals;
using sentrim::app::cycleOnItsThread;
using sentrim::app::RemoteBoardLink;

// The stop's wait in microseconds, once `heldUp` says the cycle waits on the network; -1 when
// the cycle was not held up or did not end within a second.
template <typename HeldUp>
double stopWait(uint16_t port, HeldUp heldUp) {
    RemoteBoardLink link({"127.0.0.1", port});
    std::future<void> cycle = cycleOnItsThread(link);
    if (!heldUp(cycle)) {
        cycle.wait();
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    link.stop();
    const bool ended = cycle.wait_for(1s) == std::future_status::ready;
    const std::chrono::duration<double, std::micro> waited =
        std::chrono::steady_clock::now() - start;
    cycle.wait();
    return ended ? waited.count() : -1;
}

bool report(const char* what, std::vector<double> waits) {
    if (std::count(waits.begin(), waits.end(), -1.0) > 0) {
        std::printf("%s: a cycle was not held up, or did not end within a second\n", what);
        return false;
    }
    std::sort(waits.begin(), waits.end());
    std::printf("%-40s median %8.1f us, largest %8.1f us (%zu rounds)\n", what,
                waits[waits.size() / 2], waits.back(), waits.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 40;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: remote_close_bench [ROUNDS]\n");
        return 2;
    }
    std::vector<double> reading;
    {
        sentrim::testing::ScriptedSessionServer server;
        for (long round = 0; round < rounds; ++round) {
            reading.push_back(stopWait(server.port(), [&](std::future<void>&) {
                return server.nextRequest().has_value();
            }));
            server.waitForClientClose();
        }
    }
    std::vector<double> connect;
    {
        // Each stopped connect goes on by itself until the listener goes away, which ends them.
        sentrim::testing::BlackHoleListener blackHole;
        if (blackHole.port() == 0) {
            std::fprintf(stderr, "cannot make a listener with a full backlog\n");
            return 1;
        }
        for (long round = 0; round < rounds; ++round) {
            connect.push_back(stopWait(blackHole.port(), [](std::future<void>& cycle) {
                return cycle.wait_for(300ms) == std::future_status::timeout;
            }));
        }
    }
    const bool readingHeld = report("a reading the server never answers", reading);
    const bool connectHeld = report("a connect that never completes", connect);
    return readingHeld && connectHeld ? 0 : 1;
}
