// The simulated board's non-volatile memory across simulator runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "boardsim_process.h"
#include "kbio_api.h"

namespace {

using sentrim::testing::BoardsimProcess;

TEST(BoardsimState, CmosWrittenThroughTheLibrarySurvivesARestart) {
    BoardsimProcess sim;
    const std::string state = sim.root() + "/board.state";
    ASSERT_TRUE(sim.start({"--state", state}));
    ASSERT_EQ(KBIO_SetCmosData(0x7C, 0xFB), 1);
    ASSERT_EQ(KBIO_IoWriteByte(0x72, 0x85), 1);
    ASSERT_EQ(KBIO_IoWriteByte(0x73, 0x01), 1);
    ASSERT_TRUE(sim.stop());
    EXPECT_FALSE(std::filesystem::exists(state + ".tmp"));

    ASSERT_TRUE(sim.start({"--state", state}));
    EXPECT_EQ(KBIO_DumpCmosData(0x7C), -1);  // the old connection is gone: one failed request
    EXPECT_EQ(KBIO_DumpCmosData(0x7C), 0xFB);
    EXPECT_EQ(KBIO_DumpCmosData(0x85), 0x01);
}

TEST(BoardsimState, UnreadableStateIsKeptAsideAndTheBoardStartsFresh) {
    BoardsimProcess sim;
    const std::string state = sim.root() + "/board.state";
    std::ofstream(state) << "version 1\ncmos.standard zz\n";
    ASSERT_TRUE(sim.start({"--state", state}));
    EXPECT_EQ(KBIO_DumpCmosData(0x7C), 0x00);
    EXPECT_TRUE(std::filesystem::exists(state + ".bad"));
}

TEST(BoardsimState, WithoutAStateFileEveryRunStartsFresh) {
    BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    ASSERT_EQ(KBIO_SetCmosData(0x40, 0x77), 1);
    ASSERT_TRUE(sim.stop());
    ASSERT_TRUE(sim.start());
    KBIO_DumpCmosData(0x40);  // uses up the failure of the old connection
    EXPECT_EQ(KBIO_DumpCmosData(0x40), 0x00);
}

}  // namespace
