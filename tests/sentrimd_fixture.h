// A test that runs sentrimd as a user does, against a real boardsim: start() runs it on a free
// port and reads its log up to the line that names the port.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "simulated_board_fixture.h"

namespace sentrim::testing {

class SentrimdFixture : public SimulatedBoard {
  protected:
    // Starts sentrimd on a free port with `arguments` and reads up to its "listening" line.
    void start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--port", "0"});
        daemon_ = std::make_unique<RunningProgram>(SENTRIMD_PATH, arguments);
        const std::vector<std::string> lines = daemon_->readUntil("listening on port");
        ASSERT_FALSE(lines.empty());
        std::smatch match;
        ASSERT_TRUE(std::regex_search(lines.back(), match, std::regex("port ([0-9]+)")))
            << lines.back();
        port_ = static_cast<uint16_t>(std::stoi(match[1]));
    }

    std::unique_ptr<RunningProgram> daemon_;
    uint16_t port_ = 0;
};

}  // namespace sentrim::testing
