// sentrimd's many-client server under many clients at once, on loopback against a simulated
// board: N clients (64 by default) each make R voltage readings one after another, every client a
// TCP connection with one request outstanding at a time; every reading's time from request to
// whole answer is kept (a client's first reading from the start of its connect). Then D
// connections end abruptly (a reset, some in the middle of a request, some with one at the
// board) and the process's descriptors and threads are counted before and after.
//
// The load comes from one thread that drives every connection through epoll, as wrk-style load
// generators do, so that the generator takes as little as it can of the processors the server
// and the simulator need (this machine may have only two). --client-threads runs the former
// generator instead, a thread per client with blocking calls, whose 64 threads compete with the
// server for the processors; its figures measure the machine as much as the server.
//
//   build/bench/sentrimd_clients_bench [--clients=N] [--readings=R] [--disconnects=D]
//                                      [--rounds=K] [--client-threads] [--board-threads=T]
//                                      [--one-at-a-time | --readings-at-board-queue]
//
// Prints, for each of K rounds (3 unless told) and as medians over them, the failed readings,
// the median, 99th percentile and largest time per reading (each round also this process's CPU
// time and sleeps per reading, the server's and the load's together) (goals: no failed reading,
// 99th percentile under 5 ms with 64 clients), then whether the disconnects left a descriptor or a
// thread behind (goal: none). --one-at-a-time runs the same load against the library's
// one-at-a-time server for comparison, --readings-at-board-queue with the sensor readings handed
// to the board queue's threads like every other request (T of them, 2 unless told).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// This process's CPU time and sleeps (voluntary context switches): the server's and the load's.
struct Usage {
    double cpuSeconds = 0;
    long sleeps = 0;
    Usage operator-(const Usage& earlier) const {
        return Usage{cpuSeconds - earlier.cpuSeconds, sleeps - earlier.sleeps};
    }
};

Usage usageNow() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return Usage{seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
}

// Ends a connection whose readings are done: says so and waits (up to the reading limit) until
// the server has closed its end, so that the next round's clients never count against the
// server's limit of clients together with this one.
void closeAfterServer(int fd) {
    ::shutdown(fd, SHUT_WR);
    uint8_t rest[64];
    while (::recv(fd, rest, sizeof rest, 0) > 0) {
    }
    ::close(fd);
}

// Waits (up to 10 s) until this process has `count` descriptors open again.
void waitForDescriptors(size_t count) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (entries("/proc/self/fd") != count && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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

Results merged(const std::vector<Results>& each) {
    Results all;
    for (const Results& one : each) {
        all.micros.insert(all.micros.end(), one.micros.begin(), one.micros.end());
        all.failed += one.failed;
    }
    std::sort(all.micros.begin(), all.micros.end());
    return all;
}

// The former generator: a thread per client, blocking calls.
Results threadPerClient(uint16_t port, long clients, long readings) {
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
                closeAfterServer(fd);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return merged(each);
}

// One client of the event-driven generator: its connection, the reading under way and what of
// its answer has come.
struct Client {
    int fd = -1;
    bool connected = false;
    bool leaving = false;  // its readings are done; it waits for the server's close
    long done = 0;         // readings finished, answered or failed
    Clock::time_point begun;
    uint8_t answer[kAnswerSize] = {};
    size_t got = 0;
    Results results;
};

// Ends the client's reading under way, as answered or failed; a failed reading ends the client.
void finishReading(Client& client, bool answered, long readings) {
    const auto took = Clock::now() - client.begun;
    if (answered && took <= kReadingLimit) {
        client.results.micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    } else {
        ++client.results.failed;
    }
    ++client.done;
    client.got = 0;
    if (!answered) {
        // The connection cannot go on: the readings it still owed fail as well.
        client.results.failed += readings - client.done;
        client.done = readings;
    }
}

bool sendRequest(Client& client) {
    client.begun = Clock::now();
    return ::send(client.fd, kRequest, sizeof kRequest, MSG_NOSIGNAL | MSG_DONTWAIT) ==
           sizeof kRequest;
}

// Takes what has come of the client's answer; false when the connection failed or closed.
bool receive(Client& client) {
    for (;;) {
        const ssize_t n =
            ::recv(client.fd, client.answer + client.got, kAnswerSize - client.got, MSG_DONTWAIT);
        if (n > 0) {
            client.got += static_cast<size_t>(n);
            if (client.got == kAnswerSize) {
                return true;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

// The event-driven generator: every connection from this one thread.
Results oneThread(uint16_t port, long clients, long readings) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Client> each(static_cast<size_t>(clients));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    long active = 0;
    for (size_t c = 0; c < each.size(); ++c) {
        Client& client = each[c];
        client.begun = Clock::now();
        client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int noDelay = 1;
        ::setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        if (client.fd < 0 ||
            (::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
             errno != EINPROGRESS)) {
            finishReading(client, false, readings);
            continue;
        }
        // The connect's end shows as writable; the answers as readable.
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        event.data.u64 = c;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, client.fd, &event);
        ++active;
    }
    const auto give = [&](Client& client) {
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, client.fd, nullptr);
        --active;
    };
    // A client whose readings are done says so and stays until the server has closed its end,
    // so that the next round's clients never count against the server's limit together with it.
    const auto finishClient = [&](Client& client) {
        client.leaving = true;
        if (::shutdown(client.fd, SHUT_WR) != 0) {
            give(client);
        }
    };
    std::vector<epoll_event> ready(each.size());
    while (active > 0) {
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kReadingLimit);
        const int count = ::epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()),
                                       static_cast<int>(limit.count()));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // Nothing in a whole reading's limit: every reading under way has failed.
            for (Client& client : each) {
                if (client.done < readings) {
                    finishReading(client, false, readings);
                }
            }
            break;
        }
        for (int i = 0; i < count; ++i) {
            Client& client = each[ready[i].data.u64];
            if (client.leaving) {
                uint8_t rest[64];
                const ssize_t n = ::recv(client.fd, rest, sizeof rest, MSG_DONTWAIT);
                if (n == 0 ||
                    (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    give(client);  // the server has closed its end
                }
                continue;
            }
            if (client.done >= readings) {
                continue;
            }
            if (!client.connected) {
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error != 0 || (ready[i].events & EPOLLOUT) == 0) {
                    finishReading(client, false, readings);
                    give(client);
                    continue;
                }
                client.connected = true;
                epoll_event event{};
                event.events = EPOLLIN | EPOLLRDHUP;
                event.data.u64 = ready[i].data.u64;
                ::epoll_ctl(epoll, EPOLL_CTL_MOD, client.fd, &event);
                const auto connectBegun = client.begun;
                const bool sent = sendRequest(client);
                client.begun = connectBegun;  // the first reading counts from the connect
                if (!sent) {
                    finishReading(client, false, readings);
                    give(client);
                }
                continue;
            }
            if (!receive(client)) {
                finishReading(client, false, readings);
                give(client);
                continue;
            }
            if (client.got < kAnswerSize) {
                continue;
            }
            finishReading(client, client.answer[0] == 0x10 && client.answer[2] == 0x03, readings);
            if (client.done >= readings) {
                finishClient(client);
            } else if (!sendRequest(client)) {
                finishReading(client, false, readings);
                give(client);
            }
        }
    }
    std::vector<Results> results;
    for (Client& client : each) {
        if (client.fd >= 0) {
            ::close(client.fd);
        }
        results.push_back(std::move(client.results));
    }
    ::close(epoll);
    return merged(results);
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
    const long rounds = option(argc, argv, "--rounds", 3);
    const bool oneAtATime = flag(argc, argv, "--one-at-a-time");
    sentrim::tools::ConcurrentServerOptions options;
    options.readingsOnLoop = !flag(argc, argv, "--readings-at-board-queue");
    options.boardThreads =
        static_cast<size_t>(std::max(1L, option(argc, argv, "--board-threads", 2)));
    sentrim::testing::BoardsimProcess sim;
    if (clients <= 0 || readings <= 0 || rounds <= 0 || !sim.start()) {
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
    const auto generate = flag(argc, argv, "--client-threads") ? threadPerClient : oneThread;
    // Once, so that every thread the server keeps has started before the counts.
    generate(port, 1, 1);

    std::vector<double> medians, p99s, largests, rates;
    long failed = 0;
    for (long round = 1; round <= rounds; ++round) {
        const Usage before = usageNow();
        const auto started = Clock::now();
        const Results results = generate(port, clients, readings);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const Usage used = usageNow() - before;
        const double answered = std::max<double>(1, static_cast<double>(results.micros.size()));
        const auto at = [&](double share) {
            return results.micros.empty()
                       ? 0.0
                       : results.micros[static_cast<size_t>(share * (results.micros.size() - 1))];
        };
        medians.push_back(at(0.5));
        p99s.push_back(at(0.99));
        largests.push_back(results.micros.empty() ? 0.0 : results.micros.back());
        rates.push_back(static_cast<double>(results.micros.size()) / seconds);
        failed += results.failed;
        std::printf(
            "round %ld: %ld failed, median %.1f us, 99th percentile %.1f us, largest "
            "%.1f us, %.0f readings/s; per reading %.1f us CPU, %.2f sleeps\n",
            round, results.failed, medians.back(), p99s.back(), largests.back(), rates.back(),
            used.cpuSeconds * 1e6 / answered, static_cast<double>(used.sleeps) / answered);
    }
    const auto middle = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const size_t half = values.size() / 2;
        return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
    };
    const auto spread = [](const std::vector<double>& values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return std::make_pair(*low, *high);
    };
    std::printf("\n%s server, %ld clients x %ld readings, %ld rounds, load from %s\n",
                oneAtATime ? "one-at-a-time" : "many-client", clients, readings, rounds,
                generate == oneThread ? "one thread (epoll)" : "a thread per client");
    std::printf("failed readings: %ld in all rounds (goal: 0)\n", failed);
    std::printf("per reading, medians of the rounds (lowest to highest):\n");
    std::printf("  median          %8.1f us (%.1f to %.1f)\n", middle(medians),
                spread(medians).first, spread(medians).second);
    std::printf("  99th percentile %8.1f us (%.1f to %.1f)   (goal: under 5000 us)\n", middle(p99s),
                spread(p99s).first, spread(p99s).second);
    std::printf("  largest         %8.1f us (%.1f to %.1f)\n", middle(largests),
                spread(largests).first, spread(largests).second);
    std::printf("  readings/s      %8.0f    (%.0f to %.0f)\n", middle(rates), spread(rates).first,
                spread(rates).second);

    if (!oneAtATime && disconnects > 0) {
        const size_t descriptors = entries("/proc/self/fd");
        const size_t threads = entries("/proc/self/task");
        abruptDisconnects(port, disconnects);
        // The server sees the last resets a moment later.
        waitForDescriptors(descriptors);
        const Results after = generate(port, 1, 1);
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
