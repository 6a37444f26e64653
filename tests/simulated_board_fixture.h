// A steady simulated board for the library tests, with helpers to drive it through its control
// channel and to read the requests the library sent.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "boardsim_process.h"

namespace sentrim::testing {

class SimulatedBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.start());
        control_ = sim_.control();
        ASSERT_TRUE(control_->connected());
    }

    void command(const std::string& line) {
        ASSERT_TRUE(control_->command(line).has_value()) << line << ": " << control_->error();
    }

    // The requests the driver received since the last call.
    std::vector<sentrim::board::LoggedRequest> takeLog() {
        auto log = control_->requestLog();
        EXPECT_TRUE(log.has_value()) << control_->error();
        control_->clearLog();
        return log.value_or(std::vector<sentrim::board::LoggedRequest>{});
    }

    static size_t countCode(const std::vector<sentrim::board::LoggedRequest>& log, uint32_t code) {
        return static_cast<size_t>(std::count_if(
            log.begin(), log.end(), [code](const auto& entry) { return entry.code == code; }));
    }

    BoardsimProcess sim_;
    std::unique_ptr<sentrim::board::ControlClient> control_;
};

}  // namespace sentrim::testing
