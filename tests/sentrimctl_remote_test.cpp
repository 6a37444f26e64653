// sentrimctl --host against this process's monitoring server on loopback, serving a real
// boardsim: the readings, the thresholds and the error events travel over the session. The
// program runs with a root that holds no board, so nothing it shows can come from a local one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "boardsim_process.h"
#include "monitoring_server.h"
#include "program_run.h"
#include "raw_tcp_client.h"
#include "snt_api.h"
#include "temporary_directory.h"

namespace {

using sentrim::testing::CommandRun;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class SentrimctlRemote : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.start());
        ASSERT_EQ(SNTStartServer(0, &address_, &listening_), 1);
        port_ = std::to_string(sentrim::testing::boundPort(listening_));
    }
    void TearDown() override { SNTStopServer(&listening_); }

    // The program's command line with the remote board's options, run from an empty root.
    std::vector<std::string> remoteArguments(const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {"SENTRIM_ROOT=" + emptyRoot_.path(),
                                        SENTRIMCTL_PATH,
                                        "--host",
                                        "127.0.0.1",
                                        "--port",
                                        port_};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
    CommandRun sentrimctl(const std::string& arguments) {
        return sentrim::testing::runCommand(
            "env SENTRIM_ROOT=" + emptyRoot_.path() + " " + SENTRIMCTL_PATH,
            "--host 127.0.0.1 --port " + port_ + " " + arguments);
    }
    void command(const std::string& line) {
        ASSERT_TRUE(sim_.control()->command(line).has_value()) << line;
    }

    sentrim::testing::BoardsimProcess sim_;
    sentrim::testing::TemporaryDirectory emptyRoot_;
    sockaddr_in address_{};
    int listening_ = -1;
    std::string port_;
};

TEST_F(SentrimctlRemote, ReadingsComeThroughTheSession) {
    command("sensor refuse volt 128 on");
    const CommandRun run = sentrimctl("");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* expected : {"(remote)\n", "  CPU                40 C\n",
                                 "  MB                 32 C\n", "  CPU              3000 rpm\n",
                                 "  CASE FAN         2500 rpm\n", "  12V             12.00 V\n",
                                 "  -12V           -12.02 V\n", "  Li.BATTERY        ---\n"}) {
        EXPECT_TRUE(contains(run.output, expected)) << expected << "\n" << run.output;
    }
    EXPECT_FALSE(contains(run.output, "thermal state")) << run.output;

    const CommandRun json = sentrimctl("--json");
    ASSERT_EQ(json.status, 0) << json.output;
    const nlohmann::json object = nlohmann::json::parse(json.output);
    EXPECT_EQ(object["remote"], "127.0.0.1:" + port_);
    EXPECT_EQ(object["temperatures"]["CPU"]["celsius"], 40);
    EXPECT_TRUE(object["temperatures"]["CPU"]["thermal_state"].is_null());
    EXPECT_TRUE(object["disks"].is_null()) << "not read, unlike a board without disks";
    EXPECT_TRUE(contains(run.output, "Disks\n  not available through the monitoring server\n"))
        << run.output;
}

TEST_F(SentrimctlRemote, ThresholdsAreReadAndSetThroughTheSession) {
    const CommandRun set = sentrimctl("set-threshold temperature CPU 70");
    ASSERT_EQ(set.status, 0) << set.output;
    int32_t threshold = 0;
    ASSERT_EQ(SNTGetThermalThreshold(1, &threshold, nullptr), 1);
    EXPECT_EQ(threshold, 70);
    // A limit the firmware cannot keep is refused before it is sent, as on the local board.
    EXPECT_EQ(sentrimctl("set-threshold fan 0 900 2000").status, 2);

    const CommandRun json = sentrimctl("thresholds --json");
    ASSERT_EQ(json.status, 0) << json.output;
    const nlohmann::json object = nlohmann::json::parse(json.output);
    EXPECT_EQ(object["temperatures"][0]["celsius"], 70);
    EXPECT_EQ(object["voltages"][0]["enabled"], true);
    EXPECT_EQ(object["voltages"][0]["lower"], 10749);
}

TEST_F(SentrimctlRemote, EventsArriveOverTheSession) {
    sentrim::testing::RunningProgram events("/usr/bin/env", remoteArguments({"events"}));
    // Events raised before the program has subscribed reach nobody: raise one every 100 ms
    // until the first arrives.
    std::atomic<bool> arrived{false};
    std::thread raiser([&] {
        const auto control = sim_.control();
        while (!arrived) {
            control->command("event raise bus 0x00080000");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const std::vector<std::string> busError = events.readUntil("bus error");
    arrived = true;
    raiser.join();
    ASSERT_FALSE(busError.empty());
    // The remote protocol carries no time with an event: the time printed is the one it was
    // received at, and says so.
    EXPECT_TRUE(busError.back().find(" (received)  bus error") != std::string::npos)
        << busError.back();
    // The server serves one connection at a time: the limit is set on the board itself.
    ASSERT_EQ(SNTSetThermalThreshold(1, 30, nullptr), 1);
    command("clock step 2000");
    EXPECT_FALSE(events.readUntil("processor temperature above limit").empty());
    EXPECT_EQ(events.stop(), 0);
}

TEST_F(SentrimctlRemote, CommandsWithoutARemoteFormRefuse) {
    // What only the board's driver can do refuses before it reaches any board (the program's
    // own root holds none, where a local attempt would fail with status 1 instead).
    for (const char* local :
         {"log --image /tmp/firmware.img", "clock", "clock sync", "power-on", "power-on set 0",
          "watchdog-time", "watchdog-time 30", "power-button", "power-off --yes", "clear-hot"}) {
        const CommandRun refused = sentrimctl(local);
        EXPECT_EQ(refused.status, 2) << local << "\n" << refused.output;
        EXPECT_TRUE(contains(refused.output, "no remote form")) << local << "\n" << refused.output;
    }

    const CommandRun log = sentrimctl("log --json");
    EXPECT_EQ(log.status, 0) << log.output;

    SNTStopServer(&listening_);
    const CommandRun gone = sentrimctl("thresholds");
    EXPECT_EQ(gone.status, 1);
    EXPECT_TRUE(contains(gone.output, "cannot reach the board's monitoring server at 127.0.0.1"))
        << gone.output;
    const CommandRun noHost = sentrim::testing::runCommand(SENTRIMCTL_PATH, "--port 7077");
    EXPECT_EQ(noHost.status, 2);
}

// A server that does not serve this address, and one that takes no changes, are told as such,
// not as a board whose firmware does not answer.
TEST_F(SentrimctlRemote, AServerThatRefusesIsToldByItsCause) {
    SNTStopServer(&listening_);
    struct Case {
        const char* name;
        const char* allow;
        bool readOnly;
        const char* arguments;
        const char* said;
    };
    const Case cases[] = {
        {"address not allowed", "192.0.2.0/24", false, "thresholds",
         "closed the connection: it does not serve this computer's address"},
        {"address not allowed, a change", "192.0.2.0/24", false, "params 2 5",
         "closed the connection: it does not serve this computer's address"},
        // Every reading fails when the server breaks each connection: nothing was read.
        {"address not allowed, the readings", "192.0.2.0/24", false, "",
         "closed the connection: it does not serve this computer's address"},
        {"read-only", "127.0.0.0/8", true, "set-threshold temperature CPU 70",
         "takes no changes (it runs with --read-only)"},
        {"read-only", "127.0.0.0/8", true, "watchdog 1 30",
         "takes no changes (it runs with --read-only)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.arguments);
        sentrim::snt::ServerOptions options;
        options.allowedPeers.push_back(*sentrim::snt::parsePeerNetwork(c.allow));
        options.readOnly = c.readOnly;
        ASSERT_TRUE(sentrim::snt::startServer(0, &address_, &listening_, options));
        port_ = std::to_string(sentrim::testing::boundPort(listening_));
        const CommandRun run = sentrimctl(c.arguments);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, c.said)) << run.output;
        EXPECT_FALSE(contains(run.output, "firmware does not answer")) << run.output;
        sentrim::snt::stopServer(&listening_);
    }
    int32_t threshold = 0;
    ASSERT_EQ(SNTGetThermalThreshold(1, &threshold, nullptr), 1);
    EXPECT_EQ(threshold, 85) << "the read-only server changed nothing";
}

}  // namespace
