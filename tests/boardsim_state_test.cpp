// The simulated board's non-volatile memory across simulator runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "boardsim_process.h"
#include "kbio_api.h"
#include "sentrim/platform/unix_socket.h"

namespace {

using sentrim::testing::BoardsimProcess;

// Covers both ways of writing CMOS, the library call and the port pair, and reads both back after
// the restart through the library.
TEST(BoardsimState, CmosWrittenThroughTheLibrarySurvivesARestart) {
    BoardsimProcess sim;
    const std::string state = sim.root() + "/board.state";
    ASSERT_TRUE(sim.start({"--state", state}));
    ASSERT_EQ(KBIO_SetCmosData(0x7C, 0xFB), 1);
    // Port 0x72 selects the index and port 0x73 takes the data, so the order matters: together the
    // two writes store 0x01 at index 0x85, which is read back below.
    ASSERT_EQ(KBIO_IoWriteByte(0x72, 0x85), 1);
    ASSERT_EQ(KBIO_IoWriteByte(0x73, 0x01), 1);
    ASSERT_TRUE(sim.stop());
    // The save goes through a temporary file, and a finished one must not leave it behind.
    EXPECT_FALSE(std::filesystem::exists(state + ".tmp"));

    ASSERT_TRUE(sim.start({"--state", state}));
    EXPECT_EQ(KBIO_DumpCmosData(0x7C), -1);  // the old connection is gone: one failed request
    EXPECT_EQ(KBIO_DumpCmosData(0x7C), 0xFB);
    EXPECT_EQ(KBIO_DumpCmosData(0x85), 0x01);
}

TEST(BoardsimState, UnreadableStateIsKeptAsideAndTheBoardStartsFresh) {
    BoardsimProcess sim;
    const std::string state = sim.root() + "/board.state";
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before the simulator starts. The version line is well formed, but zz is not a
    // hexadecimal value.
    std::ofstream(state) << "version 1\ncmos.standard zz\n";
    ASSERT_TRUE(sim.start({"--state", state}));
    EXPECT_EQ(KBIO_DumpCmosData(0x7C), 0x00);
    EXPECT_TRUE(std::filesystem::exists(state + ".bad"));
}

// Each round writes a text that names the file it is expected to end up in. Finding the second
// text in .bad.2 shows that the next free name was chosen and the earlier file was not replaced.
TEST(BoardsimState, EveryBadStateFileIsKeptUnderItsOwnName) {
    BoardsimProcess sim;
    const std::string state = sim.root() + "/board.state";
    for (const std::string& aside : {state + ".bad", state + ".bad.2"}) {
        std::ofstream(state) << "not a board state: " << aside << '\n';
        ASSERT_TRUE(sim.start({"--state", state}));
        // The simulator has to stop before the next round, because a second one on the same root
        // is refused.
        ASSERT_TRUE(sim.stop());
        std::ifstream in(aside);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "not a board state: " + aside);
    }
}

// Unlike a regular file with bad contents, these paths are not moved aside: the simulator exits
// with status 1, says why, and leaves the path alone.
TEST(BoardsimState, AStateFileThatCannotBeReadOrIsALinkStopsTheStartAndStaysAsItIs) {
    BoardsimProcess sim;
    const std::string target = sim.root() + "/real.state";
    std::ofstream(target) << "kept as it is\n";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* message;
    };
    const Case cases[] = {
        {"a symbolic link",
         [&](const std::string& path) { std::filesystem::create_symlink(target, path); },
         "is a symbolic link"},
        {"not a regular file",
         [](const std::string& path) { std::filesystem::create_directory(path); },
         "not a regular file"},
        // Opened the ordinary way, a FIFO would hold the start (and the root) until a writer came.
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = sim.root() + "/" + c.name;
        // An ASSERT that fails inside one of these functions leaves only that function, not the
        // test.
        c.make(state);
        std::string output;
        EXPECT_EQ(sim.runRefused({"--state", state}, output), 1);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(state + ".bad"));
        // symlink_status looks at the link itself. A plain exists() would follow it and could not
        // tell whether the link is still there.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(state)));
    }
    // The link pointed here, so unchanged text shows that nothing was written through it.
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "kept as it is");
}

TEST(BoardsimState, TemporariesThatAKilledSaveLeftAreRemovedAtTheNextStart) {
    BoardsimProcess sim;
    const std::string state = sim.root() + "/board.state";
    // A leftover is recognised by the state file's own name in front and .tmp at the end. The
    // second file has the same ending but another name in front, so it must survive.
    const std::string stale = state + ".00000000deadbeef.tmp";
    const std::string other = sim.root() + "/notes.00000000deadbeef.tmp";
    std::ofstream(stale) << "half a state";
    std::ofstream(other) << "not ours";
    ASSERT_TRUE(sim.start({"--state", state}));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST(BoardsimState, ASecondSimulatorOnTheSameRootRefusesAndNamesTheFirst) {
    BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    std::string output;
    // The refused run has to end by itself with status 1, and its message must mention the process
    // that holds the root.
    EXPECT_EQ(sim.runRefused({}, output), 1);
    EXPECT_NE(output.find("already serves"), std::string::npos) << output;
    EXPECT_NE(output.find("process "), std::string::npos) << output;
    // The first one still serves its sockets.
    const int device = sentrim::platform::connectUnixSocket(sim.root() + "/dev/KBIODD");
    EXPECT_GE(device, 0);
    sentrim::platform::closeQuietly(device);
    // The control socket is tried as well as the device socket, since the second start could have
    // replaced either one.
    const auto control = sim.control();
    EXPECT_TRUE(control->command("log clear").has_value()) << control->error();
}

TEST(BoardsimState, AStaleSocketLeftByAKilledSimulatorIsReplaced) {
    BoardsimProcess sim;
    // A socket file nobody listens on, as kill -9 leaves behind.
    const std::string device = sim.root() + "/dev/PhysicalDrive0";
    // The simulator has not run yet, so the test makes the directory for the socket itself.
    std::filesystem::create_directories(sim.root() + "/dev");
    // Closing a listening Unix socket does not remove its file, and binding to a path that exists
    // fails. The start below therefore succeeds only if the simulator clears the leftover first.
    const int stale = sentrim::platform::listenUnixSocket(device);
    ASSERT_GE(stale, 0);
    ::close(stale);
    ASSERT_TRUE(sim.start());
    const auto control = sim.control();
    EXPECT_TRUE(control->command("disk list").has_value()) << control->error();
}

// The counterpart of the restart test with --state: the same write and restart without the option
// must lose the value.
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
