// A remote SNTMonitorVoltage, through a session with this process's monitoring server on
// loopback, against the floor of this machine: the call is a TCP round trip (client to server)
// plus a Unix-socket round trip (server to the simulated driver), so the floor is a bare loopback
// TCP round trip between two threads plus a bare Unix-socket round trip to another process, with
// messages of the same sizes, measured in the same run. Then the time from an error event raised in
// the simulator to a remote handler's call, one event at a time.
//
//   build/bench/snt_remote_bench [--events=N] [benchmark options]
//
// Each remote reading goes once to the library's server and once to sentrimd's many-client server.
// Prints the medians and spreads of the runs (use --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true), the remote readings' ratios to the floor (goal:
// at most 1.3), then the events' median and 99th percentile (goal: under 1 ms). The column
// "sleeps" counts the waits per iteration of this process's threads (the simulated driver and
// the floor's Unix echo run in processes of their own): the floor's TCP round trip sleeps twice,
// its Unix one once.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_options.h"
#include "concurrent_server.h"
#include "event_latency.h"
#include "floor_benchmark.h"
#include "sentrim/platform/unix_socket.h"
#include "snt_api.h"

namespace {

namespace platform = sentrim::platform;
using sentrim::bench::readExactly;

// A voltage request is a bare header; its answer a header and one word. The driver's request for
// a voltage is a 20-byte header and one input word; its reply a 16-byte header and one word.
constexpr size_t kSessionRequestSize = 8;
constexpr size_t kSessionAnswerSize = 12;
constexpr size_t kDriverRequestSize = 24;
constexpr size_t kDriverReplySize = 20;

// Runs a bare round trip of the given sizes between this thread and an echoing thread.
void bareRoundTrip(benchmark::State& state, int client, int server, size_t requestSize,
                   size_t replySize) {
    std::thread echo([=] {
        std::vector<char> request(requestSize), reply(replySize, 0);
        while (readExactly(server, request.data(), request.size())) {
            if (!platform::sendAll(server, reply.data(), reply.size())) {
                break;
            }
        }
    });
    std::vector<char> request(requestSize, 0), reply(replySize);
    {
        const sentrim::bench::SleepCount sleeps(state);
        for (auto _ : state) {
            platform::sendAll(client, request.data(), request.size());
            benchmark::DoNotOptimize(readExactly(client, reply.data(), reply.size()));
        }
    }
    ::shutdown(client, SHUT_RDWR);
    echo.join();
    ::close(client);
    ::close(server);
}

void BareTcpRoundTrip(benchmark::State& state) {
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 1) != 0 ||
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const int server = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listening);
    const int noDelay = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    bareRoundTrip(state, client, server, kSessionRequestSize, kSessionAnswerSize);
}
BENCHMARK(BareTcpRoundTrip)->UseRealTime();

// The server's reading goes to the simulated driver, a process of its own: so does this round
// trip, where the TCP one stays between two threads as the session and this process's servers do.
void BareUnixRoundTrip(benchmark::State& state) {
    const sentrim::bench::BareExchange exchange{kDriverRequestSize, kDriverReplySize};
    sentrim::bench::BareEchoPeer peer({&exchange, 1});
    if (!peer.started()) {
        state.SkipWithError("cannot start the echoing process");
        return;
    }
    const sentrim::bench::SleepCount sleeps(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(peer.roundTrip(exchange));
    }
}
BENCHMARK(BareUnixRoundTrip)->UseRealTime();

// The sessions of the remote benchmarks: this process's two servers (the library's, one
// connection at a time, and sentrimd's many-client server) and a session with one of them at a
// time (a process has one session).
struct Loopback {
    int listening = -1;
    sockaddr_in serverAddress{};
    std::unique_ptr<sentrim::tools::ConcurrentServer> manyClients;
    int socket = -1;
    sockaddr_in address{};
    uint16_t connectedTo = 0;

    bool start() {
        if (SNTStartServer(0, &serverAddress, &listening) != 1) {
            return false;
        }
        manyClients = std::make_unique<sentrim::tools::ConcurrentServer>(
            sentrim::tools::ConcurrentServerOptions{});
        return manyClients->start(0) && connect(libraryPort());
    }
    uint16_t libraryPort() const {
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &size);
        return ntohs(bound.sin_port);
    }
    uint16_t manyClientPort() const { return manyClients->port(); }
    // A session with the server on `port`, the one open before closed.
    bool connect(uint16_t port) {
        if (connectedTo == port) {
            return true;
        }
        if (connectedTo != 0) {
            SNTCloseSession(&socket);
            connectedTo = 0;
        }
        if (SNTConnectSession("127.0.0.1", port, &address, &socket) != 1) {
            return false;
        }
        connectedTo = port;
        return true;
    }
    void stop() {
        SNTCloseSession(&socket);
        connectedTo = 0;
        manyClients.reset();
        SNTStopServer(&listening);
    }
};

Loopback loopback;

void remoteMonitorVoltage(benchmark::State& state, uint16_t port) {
    int32_t millivolts = 0;
    if (!loopback.connect(port) || SNTMonitorVoltage(1, &millivolts, &loopback.socket) != 1) {
        state.SkipWithError("no remote reading");
        return;
    }
    const sentrim::bench::SleepCount sleeps(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(SNTMonitorVoltage(1, &millivolts, &loopback.socket));
    }
}

void RemoteMonitorVoltage(benchmark::State& state) {
    remoteMonitorVoltage(state, loopback.libraryPort());
}
BENCHMARK(RemoteMonitorVoltage)->UseRealTime();

void RemoteMonitorVoltageManyClientServer(benchmark::State& state) {
    remoteMonitorVoltage(state, loopback.manyClientPort());
}
BENCHMARK(RemoteMonitorVoltageManyClientServer)->UseRealTime();

// For reference: the same reading on the local path, which the server makes for each request.
void LocalMonitorVoltage(benchmark::State& state) {
    int32_t millivolts = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SNTMonitorVoltage(1, &millivolts, nullptr));
    }
}
BENCHMARK(LocalMonitorVoltage)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const long events = sentrim::bench::takeNumberOption(argc, argv, "--events", 3000);
    benchmark::Initialize(&argc, argv);
    sentrim::testing::BoardsimProcess sim;
    if (events <= 0 || !sim.start() || !loopback.start()) {
        std::fprintf(stderr, "cannot start boardsim and a session with the loopback server\n");
        return 1;
    }
    sentrim::bench::RatioReporter reporter(
        {"BareTcpRoundTrip", "BareUnixRoundTrip", "RemoteMonitorVoltage",
         "RemoteMonitorVoltageManyClientServer", "LocalMonitorVoltage"},
        [](const std::vector<double>& ns) {
            const double floor = ns[0] + ns[1];
            std::printf("\nfloor (TCP %0.f ns + Unix %0.f ns):   %8.0f ns\n", ns[0], ns[1], floor);
            std::printf("remote SNTMonitorVoltage, library's server:  %8.0f ns, ratio %.2f\n",
                        ns[2], ns[2] / floor);
            std::printf("remote SNTMonitorVoltage, sentrimd's server: %8.0f ns, ratio %.2f\n",
                        ns[3], ns[3] / floor);
            std::printf("(medians; goal: at most 1.3)\n");
            // What the session and the server add: the remote reading over a TCP round trip plus
            // the local reading the server makes.
            const double path = ns[0] + ns[4];
            std::printf(
                "against TCP %0.f ns + the local reading %0.f ns = %0.f ns: library's "
                "server %.2f, sentrimd's %.2f\n\n",
                ns[0], ns[4], path, ns[2] / path, ns[3] / path);
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto control = sim.control();
    sentrim::bench::EventArrivals arrivals;
    if (!control->connected() || !loopback.connect(loopback.libraryPort()) ||
        SNTSetErrorEventHandler(sentrim::bench::EventArrivals::record, &loopback.socket,
                                reinterpret_cast<uintptr_t>(&arrivals)) != 1) {
        std::fprintf(stderr, "cannot subscribe to the remote board's error events\n");
        loopback.stop();
        return 1;
    }
    const auto latencies = sentrim::bench::measureEventLatencies(*control, arrivals, events, 100);
    SNTSetErrorEventHandler(nullptr, &loopback.socket, 0);
    loopback.stop();
    if (!latencies) {
        return 1;
    }
    sentrim::bench::printEventLatencies(
        "error event, raised in the simulator to the remote handler's call", *latencies, 1000);
    return 0;
}
