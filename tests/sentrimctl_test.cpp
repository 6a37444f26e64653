// sentrimctl run as a user runs it: its report of the steady board, a failed reading, JSON, and
// the message when the board cannot be reached.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "boardsim_process.h"

namespace {

struct CommandRun {
    int status = -1;
    std::string output;
};

CommandRun sentrimctl(const std::string& arguments) {
    CommandRun run;
    const std::string command = std::string(SENTRIMCTL_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Sentrimctl, ReportsEveryReadingOfTheBoard) {
    sentrim::testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.control()->command("sensor refuse volt 128 on").has_value());
    const CommandRun run = sentrimctl("");
    EXPECT_EQ(run.status, 0);
    for (const char* expected :
         {"  CPU                40 C\n", "  MB                 32 C\n", "thermal state 0 (normal)",
          "  CPU              3000 RPM\n", "  CASE FAN         2500 RPM\n",
          "  12V             12.00 V\n", "  -12V           -12.02 V\n",
          "  5V               5.00 V\n", "  3.3V             3.30 V\n",
          "  CPU CORE         1.50 V\n", "  STANDBY          3.30 V\n", "  Li.BATTERY        ---\n",
          "driver 1.0, library 128"}) {
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
    }
}

TEST(Sentrimctl, JsonHasOneObjectPerReadingSetWithNullForFailures) {
    sentrim::testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.control()->command("sensor refuse thermal 0 on").has_value());
    const CommandRun run = sentrimctl("--json");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.front(), '{');
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1);
    EXPECT_NE(run.output.find("\"MB\":{\"celsius\":null}"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"CPU\":{\"celsius\":40,\"thermal_state\":0}"), std::string::npos);
    EXPECT_NE(run.output.find("\"12V\":{\"volts\":12.00}"), std::string::npos);
}

// The model and temperature lines of the disks, in the table and in JSON, for a board with a
// model that JSON must escape and a disk whose SMART table lacks the temperature.
TEST(Sentrimctl, ReportsEachDiskWithItsModelAndTemperature) {
    sentrim::testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    const auto control = sim.control();
    for (const char* command :
         {"disk remove 1", "disk add 1 Disk \"Q\" 1\\2", "disk attributes 1",
          "disk temperature 0 41", "disk add 2 ZZ", "disk temperature 2 29"}) {
        ASSERT_TRUE(control->command(command).has_value()) << command << ": " << control->error();
    }
    const auto list = control->command("disk list");
    ASSERT_TRUE(list.has_value() && !list->empty());
    const std::string first = list->front();
    const std::string model0 = first.substr(first.find("model=") + 6,
                                            first.find(" temperature=") - first.find("model=") - 6);

    const CommandRun table = sentrimctl("");
    EXPECT_EQ(table.status, 0);
    const std::string disks =
        "Disks\n"
        "  HDD0               41 C  " +
        model0 +
        "\n"
        "  HDD1              ---    Disk \"Q\" 1\\2\n"
        "  HDD2               29 C  ZZ\n";
    EXPECT_NE(table.output.find(disks), std::string::npos) << table.output;

    const CommandRun json = sentrimctl("--json");
    EXPECT_EQ(json.status, 0);
    const std::string array =
        "\"disks\":[{\"model\":\"" + model0 +
        "\",\"celsius\":41},{\"model\":\"Disk \\\"Q\\\" 1\\\\2\",\"celsius\":null},"
        "{\"model\":\"ZZ\",\"celsius\":29}]}\n";
    EXPECT_NE(json.output.find(array), std::string::npos) << json.output;
}

TEST(Sentrimctl, BoardWithoutDisksSaysSo) {
    sentrim::testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    const auto control = sim.control();
    ASSERT_TRUE(control->command("disk remove 0").has_value());
    ASSERT_TRUE(control->command("disk remove 1").has_value());
    const CommandRun table = sentrimctl("");
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.output.find("Disks\n  none\n"), std::string::npos) << table.output;
    const CommandRun json = sentrimctl("--json");
    EXPECT_NE(json.output.find(",\"disks\":[]}\n"), std::string::npos) << json.output;
}

TEST(Sentrimctl, UnreachableBoardIsAClearFailure) {
    sentrim::testing::BoardsimProcess root;  // no simulator
    const CommandRun run = sentrimctl("");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cannot reach the board"), std::string::npos) << run.output;
}

TEST(Sentrimctl, UsageErrors) {
    EXPECT_EQ(sentrimctl("--watch 0").status, 2);
    EXPECT_EQ(sentrimctl("--bogus").status, 2);
    const CommandRun help = sentrimctl("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--watch SECONDS"), std::string::npos);
}

}  // namespace
