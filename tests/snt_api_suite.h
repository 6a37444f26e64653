// The monitoring API's test suite, written against whatever back-end a target opens, so the
// same cases run over every back-end: a file registers the suite once per target with
//
//     INSTANTIATE_TEST_SUITE_P(Local, SntApiSuite, ::testing::Values(localTarget()),
//                              sntTargetName);
//
// Each case starts a steady simulated board in its own root and asks the target for the session
// argument that reaches it.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "simulated_board_fixture.h"
#include "snt_api.h"

namespace sentrim::testing {

struct SntTarget {
    std::string name;
    // The session argument that reaches the test's board; called once the board runs. A target
    // that must serve the board (a loopback server) starts it here and keeps it until `close`.
    std::function<SessionHandle(SimulatedBoard&)> open;
    std::function<void()> close = [] {};
};

// Failure messages name the target.
inline void PrintTo(const SntTarget& target, std::ostream* out) {
    *out << target.name;
}

// The local board: a null session.
SntTarget localTarget();

std::string sntTargetName(const ::testing::TestParamInfo<SntTarget>& info);

class SntApiSuite : public SimulatedBoard, public ::testing::WithParamInterface<SntTarget> {
  protected:
    void SetUp() override {
        SimulatedBoard::SetUp();
        if (!HasFatalFailure()) {
            session_ = GetParam().open(*this);
        }
    }
    void TearDown() override { GetParam().close(); }

    SessionHandle session_ = nullptr;
};

}  // namespace sentrim::testing
