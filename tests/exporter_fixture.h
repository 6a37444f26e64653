// A steady simulated board with sentrim-exporter reading it, and sentrimd serving it on
// loopback for probes: the programs run as a user runs them, on free ports.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "exposition_samples.h"
#include "http_get.h"
#include "program_run.h"
#include "simulated_board_fixture.h"

namespace sentrim::testing {

class ExporterBoard : public SimulatedBoard {
  protected:
    // Starts the exporter on a free loopback port with `arguments` and reads up to its
    // "listening" line.
    void startExporter(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.end(), {"--address", "127.0.0.1", "--port", "0"});
        exporter_ = std::make_unique<RunningProgram>(SENTRIM_EXPORTER_PATH, arguments);
        exporterPort_ = listeningPort(*exporter_, "listening on");
        ASSERT_NE(exporterPort_, 0);
    }

    // Starts sentrimd on a free port for the board.
    void startSentrimd() {
        sentrimd_ = std::make_unique<RunningProgram>(SENTRIMD_PATH,
                                                     std::vector<std::string>{"--port", "0"});
        sentrimdPort_ = listeningPort(*sentrimd_, "listening on port");
        ASSERT_NE(sentrimdPort_, 0);
    }

    HttpReply get(const std::string& target, const std::vector<std::string>& headers = {}) {
        return httpGet(exporterPort_, target, headers);
    }

    // The samples of a page that must be served.
    std::map<std::string, std::string> scrape(const std::string& target = "/metrics") {
        const HttpReply reply = get(target);
        EXPECT_EQ(reply.status, 200) << target << "\n" << reply.body;
        return expositionSamples(reply.body);
    }

    // Scrapes until `series` has `value` (a bounded number of times, 100 ms apart): the
    // board's events reach the exporter on a thread of their own.
    bool scrapeUntil(const std::string& series, const std::string& value) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto samples = scrape();
            const auto found = samples.find(series);
            if (found != samples.end() && found->second == value) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Stops the simulated board (SIGSTOP) and waits until the kernel has stopped every thread
    // of it (bounded): kill() returns before the signal has taken effect, and a board still
    // running for a moment would answer the next request.
    bool stopBoard() {
        if (::kill(sim_.pid(), SIGSTOP) != 0) {
            return false;
        }
        const std::string tasks = "/proc/" + std::to_string(sim_.pid()) + "/task";
        for (int attempt = 0; attempt < 200; ++attempt) {
            bool allStopped = true;
            for (const auto& task : std::filesystem::directory_iterator(tasks)) {
                std::ifstream stat(task.path() / "stat");
                std::string line;
                std::getline(stat, line);
                // The state follows the command's closing parenthesis.
                const size_t close = line.rfind(')');
                allStopped = allStopped && close != std::string::npos && close + 2 < line.size() &&
                             line[close + 2] == 'T';
            }
            if (allStopped) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string probeTarget(uint16_t port) const {
        return "/probe?target=" + urlEncode("127.0.0.1:" + std::to_string(port));
    }

    std::unique_ptr<RunningProgram> exporter_;
    std::unique_ptr<RunningProgram> sentrimd_;
    uint16_t exporterPort_ = 0;
    uint16_t sentrimdPort_ = 0;

  private:
    static uint16_t listeningPort(RunningProgram& program, const std::string& line) {
        const std::vector<std::string> lines = program.readUntil(line);
        std::smatch match;
        if (lines.empty() || !std::regex_search(lines.back(), match, std::regex("port ([0-9]+)"))) {
            return 0;
        }
        return static_cast<uint16_t>(std::stoi(match[1]));
    }
};

}  // namespace sentrim::testing
