// sentrimd as a user runs it, against a real boardsim: the peers it accepts, read-only service,
// its configuration file and a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <fstream>

#include "parameter_record_access.h"
#include "program_run.h"
#include "raw_tcp_client.h"
#include "sentrim/snt/protocol_message.h"
#include "sentrim/snt/protocol_requests.h"
#include "sentrimd_fixture.h"
#include "simulated_board_fixture.h"

namespace sentrim::testing {

namespace {

using namespace snt::protocol;

class Sentrimd : public SentrimdFixture {
  protected:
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

// Anyone who reaches the port can be refused as fast as they connect: the log says so at a
// bounded rate.
TEST_F(Sentrimd, RefusedPeersAreLoggedAtABoundedRate) {
    start({"--allow", "127.0.0.1/32"});
    for (int i = 0; i < 60; ++i) {
        RawTcpClient outsider(port_, "127.0.0.1", "127.0.0.2");
        ASSERT_TRUE(outsider.connected()) << i;
        EXPECT_TRUE(outsider.closedByServer()) << i;
    }
    EXPECT_EQ(daemon_->stop(), 0);
    const std::string output = daemon_->readAll();
    const size_t refused = sentrim::testing::countOccurrences(output, "refused 127.0.0.2:");
    EXPECT_GE(refused, 1u) << output;
    EXPECT_LE(refused, 20u) << output;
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

// A configuration file holds the options once each and nothing else: anything more stops the
// start with a usage error that names the line (a misspelt read-only must not leave the server
// accepting writes). Bounded in time: a server that started would run on.
TEST_F(Sentrimd, AConfigFileWithAnythingButItsOptionsStopsTheStart) {
    const std::string config = sim_.root() + "/sentrimd.conf";
    struct Case {
        const char* text;
        const char* named;  // what the message must say
    };
    const Case cases[] = {
        {"port = 0\n[sentrimd]\nread-only = true\n", "line 2 ([sentrimd])"},
        {"[sentrimd]\nread_only = true\n", "line 1 ([sentrimd])"},
        {"port = 0\nread_only = true\n", "line 2 (read_only = true): unknown key"},
        {"# a comment\nreadonly = true\n", "line 2 (readonly = true): unknown key"},
        {"read-only = true\nport = 0\nread-only = false\n", "line 3 (read-only = false)"},
        {"port = 0\nread-only\n", "line 2 (read-only): not a \"key = value\" line"},
        {"port =\n", "line 1 (port =): 'port' has no value"},
        {"allow = [\"127.0.0.0/8\",\n", "ends within a list"},
    };
    for (const Case& c : cases) {
        std::ofstream(config) << c.text;
        const CommandRun run = runCommand("timeout 10 " SENTRIMD_PATH, "--config " + config);
        EXPECT_EQ(run.status, 2) << c.text << "\n" << run.output;
        EXPECT_NE(run.output.find(c.named), std::string::npos) << c.text << "\n" << run.output;
    }
}

TEST_F(Sentrimd, UsageErrorsAndStartFailuresHaveTheirExitStatus) {
    EXPECT_EQ(runCommand(SENTRIMD_PATH, "--allow 10.0.0.0/33").status, 2);
    // A prefix is decimal digits alone: "/-0" would allow everyone.
    EXPECT_EQ(runCommand("timeout 10 " SENTRIMD_PATH, "--allow 10.9.9.9/-0").status, 2);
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
