// sentrimd's many-client server under many clients at once, on loopback against a simulated
// board: each of N clients (threads with bare TCP connections, 64 by default) makes R voltage
// readings one after another; every reading's time from request to whole answer is kept. Then
// D connections end abruptly (a reset, some in the middle of a request, some with one at the
// board) and the process's descriptors and threads are counted before and after.
//
//   build/bench/sentrimd_clients_bench [--clients=N] [--readings=R] [--disconnects=D]
//                                      [--one-at-a-time | --readings-at-board-queue]
//
// Prints failed readings, the median, 99th percentile and largest time per reading (goals: no
// failed reading, 99th percentile under 5 ms with 64 clients) and whether the disconnects left a
// descriptor or a thread behind (goal: none). --one-at-a-time runs the same load against the
// library's one-at-a-time server for comparison, --readings-at-board-queue with the sensor
// readings handed to the board queue's threads like every other request.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "boardsim_process.h"
#include "concurrent_server.h"
#include "monitoring_server.h"
#include "snt_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// A voltage request for selector 1, and the size of its answer.
constexpr uint8_t kRequest[8] = {0x10, 0x00, 0x02, 0x00, 0, 0, 0, 0};
constexpr size_t kAnswerSize = 12;
// A reading that takes longer than this counts as failed.
constexpr auto kReadingLimit = std::chrono::seconds(15);

long option(int argc, char** argv, const char* name, long fallback) {
    const size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') {
            return std::strtol(argv[i] + length + 1, nullptr, 10);
        }
    }
    return fallback;
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return true;
        }
    }
    return false;
}

size_t entries(const char* directory) {
    size_t count = 0;
    if (DIR* dir = ::opendir(directory)) {
        while (const dirent* entry = ::readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        ::closedir(dir);
    }
    return count;
}

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A connection the kernel drops (a full listen queue) is retried by connect itself.
    timeval limit{static_cast<time_t>(kReadingLimit.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return fd;
}

bool reading(int fd) {
    if (::send(fd, kRequest, sizeof kRequest, MSG_NOSIGNAL) != sizeof kRequest) {
        return false;
    }
    uint8_t answer[kAnswerSize];
    size_t got = 0;
    while (got < sizeof answer) {
        const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return answer[0] == 0x10 && answer[2] == 0x03;
}

// Every client's readings: the time of each (in microseconds) and the failures.
struct Results {
    std::vector<double> micros;
    long failed = 0;
};

Results manyClients(uint16_t port, long clients, long readings) {
    std::vector<Results> each(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    std::atomic<long> ready{0};
    for (long c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Results& mine = each[static_cast<size_t>(c)];
            ++ready;
            while (ready.load() < clients) {
                std::this_thread::yield();
            }
            const auto started = Clock::now();
            const int fd = connectTo(port);
            for (long r = 0; r < readings; ++r) {
                const auto begun = r == 0 ? started : Clock::now();
                const bool ok = fd >= 0 && reading(fd);
                const auto took = Clock::now() - begun;
                if (!ok || took > kReadingLimit) {
                    ++mine.failed;
                } else {
                    mine.micros.push_back(std::chrono::duration<double, std::micro>(took).count());
                }
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Results all;
    for (const Results& one : each) {
        all.micros.insert(all.micros.end(), one.micros.begin(), one.micros.end());
        all.failed += one.failed;
    }
    std::sort(all.micros.begin(), all.micros.end());
    return all;
}

// Connections that end with a reset: one in three right away, one in the middle of a request,
// one with a whole request sent (at the board, or answered, when the reset comes).
void abruptDisconnects(uint16_t port, long count) {
    for (long i = 0; i < count; ++i) {
        const int fd = connectTo(port);
        if (fd < 0) {
            continue;
        }
        if (i % 3 != 0) {
            ::send(fd, kRequest, i % 3 == 1 ? 5 : sizeof kRequest, MSG_NOSIGNAL);
        }
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long clients = option(argc, argv, "--clients", 64);
    const long readings = option(argc, argv, "--readings", 200);
    const long disconnects = option(argc, argv, "--disconnects", 1000);
    const bool oneAtATime = flag(argc, argv, "--one-at-a-time");
    sentrim::tools::ConcurrentServerOptions options;
    options.readingsOnLoop = !flag(argc, argv, "--readings-at-board-queue");
    sentrim::testing::BoardsimProcess sim;
    if (clients <= 0 || readings <= 0 || !sim.start()) {
        std::fprintf(stderr, "cannot start boardsim\n");
        return 1;
    }
    sentrim::tools::ConcurrentServer server(options);
    sockaddr_in address{};
    int listening = -1;
    uint16_t port = 0;
    if (oneAtATime) {
        if (SNTStartServer(0, &address, &listening) != 1) {
            std::fprintf(stderr, "the one-at-a-time server does not start\n");
            return 1;
        }
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &size);
        port = ntohs(bound.sin_port);
    } else {
        if (!server.start(0)) {
            std::fprintf(stderr, "the many-client server does not start\n");
            return 1;
        }
        port = server.port();
    }
    // Once, so that every thread the server keeps has started before the counts.
    manyClients(port, 1, 1);

    const auto started = Clock::now();
    const Results results = manyClients(port, clients, readings);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const auto at = [&](double share) {
        return results.micros.empty()
                   ? 0.0
                   : results.micros[static_cast<size_t>(share * (results.micros.size() - 1))];
    };
    std::printf("%s server, %ld clients x %ld readings in %.2f s (%.0f readings/s)\n",
                oneAtATime ? "one-at-a-time" : "many-client", clients, readings, seconds,
                static_cast<double>(results.micros.size()) / seconds);
    std::printf("failed readings: %ld (goal: 0)\n", results.failed);
    std::printf(
        "per reading: median %.1f us, 99th percentile %.1f us (goal: under 5000 us), "
        "largest %.1f us\n",
        at(0.5), at(0.99), results.micros.empty() ? 0.0 : results.micros.back());

    if (!oneAtATime && disconnects > 0) {
        const size_t descriptors = entries("/proc/self/fd");
        const size_t threads = entries("/proc/self/task");
        abruptDisconnects(port, disconnects);
        // The server sees the last resets a moment later.
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (entries("/proc/self/fd") != descriptors && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const Results after = manyClients(port, 1, 1);
        std::printf(
            "%ld abrupt disconnects: descriptors %zu -> %zu, threads %zu -> %zu, a reading "
            "after them %s (goal: nothing left behind)\n",
            disconnects, descriptors, entries("/proc/self/fd"), threads, entries("/proc/self/task"),
            after.failed == 0 ? "answered" : "FAILED");
    }
    if (oneAtATime) {
        SNTStopServer(&listening);
    } else {
        server.stop();
    }
    return 0;
}
