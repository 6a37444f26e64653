// sentrim-exporter's cost: a whole /metrics scrape of the local board (an HTTP request to the
// exporter, which reads the board and writes the page) against the same readings taken directly
// through the libraries in this process; and a /probe of a board behind sentrimd on loopback
// against the same readings through a session of this process.
//
//   build/bench/exporter_bench [benchmark options]
//
// Prints the wall times, the exporter's processor time per scrape (its process's user and system
// time, from /proc) beside the direct readings' (this thread's in the
// benchmarks, this process's in the comparisons in turns), and the ratios (goal: the scrape
// adds at most 20% to the readings themselves); then the same comparisons taken in turns, which
// hold up better on a machine that other work shares.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_metrics.h"
#include "board_snapshot.h"
#include "exporter_service.h"
#include "floor_benchmark.h"
#include "http_get.h"
#include "program_run.h"

namespace {

using sentrim::testing::RunningProgram;

struct Programs {
    std::unique_ptr<RunningProgram> exporter;
    std::unique_ptr<RunningProgram> sentrimd;
    uint16_t exporterPort = 0;
    uint16_t sentrimdPort = 0;
    // Read what the programs log (sentrimd a line per connection), so that a full pipe never
    // stops them; they end when the programs do.
    std::vector<std::thread> drains;

    void drain(RunningProgram& program) {
        drains.emplace_back([&program] { program.readAll(); });
    }
    void stop() {
        for (RunningProgram* program : {exporter.get(), sentrimd.get()}) {
            if (program != nullptr) {
                program->stop();
            }
        }
        for (std::thread& thread : drains) {
            thread.join();
        }
    }
};
Programs programs;

uint16_t listeningPort(RunningProgram& program, const std::string& line) {
    const std::vector<std::string> lines = program.readUntil(line);
    std::smatch match;
    if (lines.empty() || !std::regex_search(lines.back(), match, std::regex("port ([0-9]+)"))) {
        return 0;
    }
    return static_cast<uint16_t>(std::stoi(match[1]));
}

// The user and system time of a process so far, in seconds.
double processSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void DirectReadings(benchmark::State& state) {
    for (auto _ : state) {
        const auto snapshot = sentrim::exporter::readLocalBoard();
        if (!snapshot.reached) {
            state.SkipWithError("the board does not answer");
            break;
        }
    }
}
BENCHMARK(DirectReadings)->UseRealTime();

// The page built in this process, without HTTP: the readings and the text.
void MetricsPageInProcess(benchmark::State& state) {
    sentrim::exporter::ServiceOptions options;
    options.errorEvents = false;
    sentrim::exporter::ExporterService service(options);
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.metrics());
    }
}
BENCHMARK(MetricsPageInProcess)->UseRealTime();

// The page alone, built from one reading of the board: the exporter's own work in a scrape.
void MetricsPageFromReadings(benchmark::State& state) {
    const auto snapshot = sentrim::exporter::readLocalBoard();
    if (!snapshot.reached) {
        state.SkipWithError("the board does not answer");
    }
    for (auto _ : state) {
        sentrim::exporter::ExpositionPage page;
        sentrim::exporter::addBoardMetrics(page, snapshot, 0.003);
        benchmark::DoNotOptimize(page.text());
    }
}
BENCHMARK(MetricsPageFromReadings);

// One GET per iteration; the exporter's processor time per request as a counter.
void scrape(benchmark::State& state, const std::string& target) {
    const double before = processSeconds(programs.exporter->pid());
    for (auto _ : state) {
        const auto reply = sentrim::testing::httpGet(programs.exporterPort, target);
        if (reply.status != 200 || reply.body.find("sentrim_up 1") == std::string::npos) {
            state.SkipWithError("the scrape failed");
            break;
        }
    }
    state.counters["exporter_cpu_us"] =
        benchmark::Counter((processSeconds(programs.exporter->pid()) - before) * 1e6 /
                           static_cast<double>(state.iterations() > 0 ? state.iterations() : 1));
}

void MetricsScrape(benchmark::State& state) {
    scrape(state, "/metrics");
}
BENCHMARK(MetricsScrape)->UseRealTime();

void DirectRemoteReadings(benchmark::State& state) {
    for (auto _ : state) {
        int socket = -1;
        sockaddr_in address{};
        if (SNTConnectSession("127.0.0.1", programs.sentrimdPort, &address, &socket) != 1) {
            state.SkipWithError("no session with sentrimd");
            break;
        }
        const auto snapshot = sentrim::exporter::readRemoteBoard(&socket);
        SNTCloseSession(&socket);
        if (!snapshot.reached) {
            state.SkipWithError("the remote board does not answer");
            break;
        }
    }
}
BENCHMARK(DirectRemoteReadings)->UseRealTime();

void ProbeScrape(benchmark::State& state) {
    scrape(state, "/probe?target=127.0.0.1%3A" + std::to_string(programs.sentrimdPort));
}
BENCHMARK(ProbeScrape)->UseRealTime();

double ownCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A machine shared with other work drifts in speed from one benchmark to the next; taken in
// turns, the direct readings and the scrapes meet the same load. Prints the medians of `rounds`
// alternations, the processor times, and their ratios.
void compareInTurns(const char* what, int rounds, const std::function<void()>& direct,
                    const std::string& target) {
    std::vector<double> directTimes;
    std::vector<double> scrapeTimes;
    double directCpu = 0;
    // The exporter's time is taken once around all the rounds: /proc counts it in whole clock
    // ticks, so a difference per round would add up hundreds of rounding errors. It has nothing
    // to do while this process reads directly.
    const double exporterBefore = processSeconds(programs.exporter->pid());
    for (int round = 0; round < rounds; ++round) {
        const double cpuBefore = ownCpuSeconds();
        auto start = std::chrono::steady_clock::now();
        direct();
        directTimes.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        directCpu += ownCpuSeconds() - cpuBefore;

        start = std::chrono::steady_clock::now();
        const auto reply = sentrim::testing::httpGet(programs.exporterPort, target);
        scrapeTimes.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (reply.status != 200 || reply.body.find("sentrim_up 1") == std::string::npos) {
            std::printf("%s: the scrape failed\n", what);
            return;
        }
    }
    const double exporterCpu = processSeconds(programs.exporter->pid()) - exporterBefore;
    const double directMedian = median(directTimes) * 1e6;
    const double scrapeMedian = median(scrapeTimes) * 1e6;
    std::printf("%s, %d rounds in turns (medians):\n", what, rounds);
    std::printf("  through the libraries: %8.0f us wall, %6.0f us processor (this process)\n",
                directMedian, directCpu / rounds * 1e6);
    std::printf("  through the exporter:  %8.0f us wall, %6.0f us processor (its process)\n",
                scrapeMedian, exporterCpu / rounds * 1e6);
    std::printf("  ratio: %.2f wall, %.2f processor (goal: at most 1.20)\n\n",
                scrapeMedian / directMedian, exporterCpu / directCpu);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    sentrim::testing::BoardsimProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start boardsim\n");
        return 1;
    }
    programs.exporter = std::make_unique<RunningProgram>(
        SENTRIM_EXPORTER_PATH,
        std::vector<std::string>{"--address", "127.0.0.1", "--port", "0", "--no-error-events"});
    programs.exporterPort = listeningPort(*programs.exporter, "listening on");
    programs.sentrimd =
        std::make_unique<RunningProgram>(SENTRIMD_PATH, std::vector<std::string>{"--port", "0"});
    programs.sentrimdPort = listeningPort(*programs.sentrimd, "listening on port");
    if (programs.exporterPort == 0 || programs.sentrimdPort == 0) {
        std::fprintf(stderr, "cannot start sentrim-exporter and sentrimd\n");
        return 1;
    }
    programs.drain(*programs.exporter);
    programs.drain(*programs.sentrimd);
    sentrim::bench::RatioReporter reporter(
        {"DirectReadings", "MetricsScrape", "DirectRemoteReadings", "ProbeScrape"},
        [](const std::vector<double>& ns) {
            std::printf("\nlocal readings through the libraries: %9.0f us\n", ns[0] / 1000);
            std::printf("/metrics scrape:                      %9.0f us\n", ns[1] / 1000);
            std::printf("ratio: %.2f (goal: at most 1.20)\n", ns[1] / ns[0]);
            std::printf("remote readings through a session:    %9.0f us\n", ns[2] / 1000);
            std::printf("/probe scrape of loopback sentrimd:   %9.0f us (ratio %.2f)\n\n",
                        ns[3] / 1000, ns[3] / ns[2]);
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    compareInTurns(
        "/metrics of the local board", 300,
        [] { benchmark::DoNotOptimize(sentrim::exporter::readLocalBoard()); }, "/metrics");
    compareInTurns(
        "/probe of sentrimd on loopback", 200,
        [] {
            int socket = -1;
            sockaddr_in address{};
            if (SNTConnectSession("127.0.0.1", programs.sentrimdPort, &address, &socket) == 1) {
                benchmark::DoNotOptimize(sentrim::exporter::readRemoteBoard(&socket));
                SNTCloseSession(&socket);
            }
        },
        "/probe?target=127.0.0.1%3A" + std::to_string(programs.sentrimdPort));
    programs.stop();
    return 0;
}
