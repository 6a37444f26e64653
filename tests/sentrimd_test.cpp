// sentrimd as a user runs it, against a real boardsim: the peers it accepts, read-only service,
// its configuration file and a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "parameter_record_access.h"
#include "program_run.h"
#include "raw_tcp_client.h"
#include "sentrim/snt/protocol_message.h"
#include "sentrim/snt/protocol_requests.h"
#include "simulated_board_fixture.h"

namespace sentrim::testing {

namespace {

using namespace snt::protocol;

class Sentrimd : public SimulatedBoard {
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

    // The code of the answer to `request` on a new connection from `source`.
    std::optional<uint32_t> answerCode(const Message& request, const std::string& source = {}) {
        RawTcpClient client(port_, "127.0.0.1", source);
        if (!client.connected() || !client.send(request.bytes())) {
            return std::nullopt;
        }
        const auto header = client.receive(kHeaderSize);
        if (!header) {
            return std::nullopt;
        }
        return decodeHeader(*header)->code;
    }

    std::unique_ptr<RunningProgram> daemon_;
    uint16_t port_ = 0;
};

TEST_F(Sentrimd, PeersOutsideTheAllowedNetworksAreRefusedAndLogged) {
    start({"--allow", "127.0.0.1/32"});
    {
        RawTcpClient outsider(port_, "127.0.0.1", "127.0.0.2");
        ASSERT_TRUE(outsider.connected());
        ASSERT_TRUE(outsider.send(readingRequest(Subject::Voltage, 1)->bytes()));
        EXPECT_TRUE(outsider.closedByServer());
        EXPECT_FALSE(daemon_->readUntil("refused 127.0.0.2:").empty());
    }
    EXPECT_EQ(answerCode(*readingRequest(Subject::Voltage, 1)), 0x30010u);
    const auto lines = daemon_->readUntil("disconnected (");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("client 127.0.0.1:"), std::string::npos) << lines.front();
    EXPECT_NE(lines.front().find("connected"), std::string::npos) << lines.front();
}

TEST_F(Sentrimd, ByDefaultOnlyLoopbackIsAllowed) {
    start({});
    EXPECT_EQ(answerCode(*readingRequest(Subject::Voltage, 1), "127.0.0.2"), 0x30010u);
}

TEST_F(Sentrimd, ReadOnlyRefusesWritesAndServesReadsFromItsConfigFile) {
    const std::string config = sim_.root() + "/sentrimd.conf";
    std::ofstream(config) << "read-only = true\nidle-timeout = 60\nallow = [\"127.0.0.0/8\"]\n";
    start({"--config", config});
    const BiosParameterRecord before = boardRecord();
    EXPECT_EQ(answerCode(watchdogWriteRequest(1, 30)), 0x350009u);
    EXPECT_EQ(answerCode(*thermalThresholdWriteRequest(1, 80)), 0x350002u);
    EXPECT_TRUE(sameRecord(boardRecord(), before));
    EXPECT_EQ(answerCode(*thresholdReadRequest(Subject::Temperature, 1)), 0x130002u);
}

TEST_F(Sentrimd, SigtermStopsTheServerAndExitsWithZero) {
    start({});
    RawTcpClient client(port_);
    ASSERT_TRUE(client.send(readingRequest(Subject::Voltage, 1)->bytes()));
    ASSERT_TRUE(client.receive(kHeaderSize + 4));
    EXPECT_EQ(daemon_->stop(), 0);
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(Sentrimd, UsageErrorsAndStartFailuresHaveTheirExitStatus) {
    EXPECT_EQ(runCommand(SENTRIMD_PATH, "--allow 10.0.0.0/33").status, 2);
    EXPECT_EQ(runCommand(SENTRIMD_PATH, "--port 70000").status, 2);
    EXPECT_EQ(runCommand(SENTRIMD_PATH, "--port -1").status, 2);
    const CommandRun version = runCommand(SENTRIMD_PATH, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("sentrimd ", 0), 0u) << version.output;

    // A start that fails says why: the board is missing, its parameter store cannot be read, or
    // the port is taken.
    start({});
    const std::string taken = std::to_string(port_);
    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_BIOS32_CALL, "always"));
    struct Case {
        std::string command;
        std::string said;
    };
    const Case cases[] = {
        {"env SENTRIM_ROOT=" + sim_.root() + "/none " SENTRIMD_PATH " --port 0",
         "its driver socket " + sim_.root() + "/none/dev/KBIODD does not exist"},
        {SENTRIMD_PATH " --port 0", "its firmware's parameter store cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const CommandRun run = runCommand(c.command, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("cannot start the server"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    }
    ASSERT_TRUE(control_->refuse(IOCTL_KBIO_BIOS32_CALL, "off"));
    const CommandRun inUse = runCommand(SENTRIMD_PATH, "--port " + taken);
    EXPECT_EQ(inUse.status, 1);
    EXPECT_NE(inUse.output.find("port " + taken + " is in use by another program"),
              std::string::npos)
        << inUse.output;
}

}  // namespace

}  // namespace sentrim::testing
