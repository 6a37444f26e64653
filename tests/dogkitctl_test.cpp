// dogkitctl run as a user runs it against a real boardsim: its status report, the settings it
// makes, the watchdog's story (stage one notifies, a ping holds it off, stage two leaves the
// time-out status), its notifications and pings as a running program, and its exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardsim_process.h"
#include "program_run.h"

namespace {

using sentrim::testing::CommandRun;

// Drives the dogkitctl program from outside and judges it by exit status and printed text. The
// fixture starts a simulator for its tests and opens a control client beside it, so a test can act
// on the board through one path (clock steps, refusals, a missing watchdog) and observe dogkitctl
// through the other. One-shot commands run to completion through this helper, while `wait` and
// `ping --every` run as background programs whose output is read line by line to keep them in step
// with the test. The usage test stands outside the fixture because it needs no running board.
CommandRun dogkitctl(const std::string& arguments) {
    return sentrim::testing::runCommand(DOGKITCTL_PATH, arguments);
}

class Dogkitctl : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so the tests can use control_ without
    // a null check.
    void SetUp() override {
        ASSERT_TRUE(sim_.start());
        control_ = sim_.control();
    }

    // The ASSERT returns from this helper only: a refused command fails the test, but the calling
    // test carries on with its next step.
    void command(const std::string& line) {
        ASSERT_TRUE(control_->command(line).has_value()) << line << ": " << control_->error();
    }

    // Runs dogkitctl and expects it to succeed.
    std::string succeed(const std::string& arguments) {
        const CommandRun run = dogkitctl(arguments);
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
        return run.output;
    }

    // The newline pins the end of the value, so "preload2          300" does not match a reported
    // 3000. The start is not pinned, and the order of the lines is not checked.
    static void expectLines(const std::string& output, const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            EXPECT_NE(output.find(line + "\n"), std::string::npos) << line << "\n" << output;
        }
    }

    // Counts the requests the board received, not what dogkitctl printed. If the log can't be
    // read, the test is marked failed and the count is 0.
    size_t pingsLogged() {
        const auto log = control_->requestLog();
        EXPECT_TRUE(log.has_value());
        size_t pings = 0;
        for (const auto& entry : log.value_or(std::vector<sentrim::board::LoggedRequest>{})) {
            pings += entry.device == "DUZI1" && entry.code == 0x22340C ? 1 : 0;
        }
        return pings;
    }

    // Declared before control_, so the client is destroyed first, while the simulator object still
    // exists.
    sentrim::testing::BoardsimProcess sim_;
    std::unique_ptr<sentrim::board::ControlClient> control_;
};

TEST_F(Dogkitctl, StatusShowsThePowerUpWatchdog) {
    expectLines(succeed("status"),
                {"driver            1.0", "library           0.1", "stage             stopped",
                 "down-count        0", "preload1          1048575", "preload2          1048575",
                 "prescaler         1kHz", "mode              watchdog",
                 "output            enabled", "routing           interrupt", "irq               0",
                 "locked            no", "interrupt         not connected",
                 "stage-one-status  clear", "time-out-status   clear", "buzzer            silent"});
    expectLines(succeed("version"), {"driver 1.0", "library 0.1"});
}

TEST_F(Dogkitctl, SettingsReachTheWatchdog) {
    // One preload in hexadecimal and one in decimal: 0x1000 must come back as 4096.
    succeed("set preloads 0x1000 300");
    succeed("set prescaler 1MHz");
    succeed("set mode free-running");
    succeed("set output disabled");
    expectLines(succeed("status"),
                {"preload1          4096", "preload2          300", "prescaler         1MHz",
                 "mode              free-running", "output            disabled"});
    // Going back to the power-up values shows that each setting works in both directions; the
    // lower-case "1khz" is accepted and still reported as 1kHz.
    succeed("set prescaler 1khz");
    succeed("set mode watchdog");
    succeed("set output enabled");
    expectLines(succeed("status"), {"prescaler         1kHz", "mode              watchdog",
                                    "output            enabled"});
}

TEST_F(Dogkitctl, StageOneNotifiesAPingHoldsItOffAndStageTwoLeavesTheTimeOut) {
    succeed("set preloads 100000 50000");  // long enough that only the steps run them out
    succeed("enable");
    expectLines(succeed("status"), {"stage             one"});

    // 100000 - 90000 leaves 10000. The ping reloads the count, so the second 90000 leaves 10000
    // again; without it, the 180000 steps in total would have run stage one out.
    command("clock step 90000");
    succeed("ping");
    command("clock step 90000");
    expectLines(succeed("status"), {"stage             one", "stage-one-status  clear"});

    sentrim::testing::RunningProgram wait(DOGKITCTL_PATH, {"wait", "--count", "2"});
    // The clock may only move once the program says it is waiting, or stage one could run out
    // before it listens.
    ASSERT_FALSE(wait.readUntil("waiting for stage one").empty());
    // Uses up the 10000 left over from the second 90000 step, so stage one runs out exactly here.
    command("clock step 10000");
    EXPECT_FALSE(wait.readUntil("stage one 1").empty());
    succeed("ping");
    command("watchdog fire");
    EXPECT_FALSE(wait.readUntil("stage one 2").empty());
    EXPECT_EQ(wait.wait(), 0) << "it stops after the count";

    command("clock step 50000");  // stage two runs out: the board is reset
    // The report must still show the time-out as set although the same command clears it; the
    // plain status after it proves the clearing.
    expectLines(succeed("status --clear"),
                {"stage             stopped", "time-out-status   set", "stage-one-status  clear"});
    expectLines(succeed("status"), {"time-out-status   clear"});
    succeed("enable");
    succeed("disable");
    expectLines(succeed("status"), {"stage             stopped"});
}

TEST_F(Dogkitctl, PingEverySecondsKeepsPingingUntilStopped) {
    // Leaves only this program's pings to be counted.
    control_->clearLog();
    sentrim::testing::RunningProgram ping(DOGKITCTL_PATH, {"ping", "--every", "0.05"});
    ASSERT_FALSE(ping.readUntil("ping 1").empty());
    ASSERT_FALSE(ping.readUntil("ping 2").empty());
    // At least two, not exactly two: at 50 ms apart, another ping may arrive before the log is
    // read.
    EXPECT_GE(pingsLogged(), 2u);
    EXPECT_EQ(ping.stop(), 0) << "SIGTERM ends it cleanly";
}

TEST_F(Dogkitctl, FailuresExitWithOne) {
    // Refuses a single request code, so the watchdog is present but enabling it fails.
    command("refuse DUZI1 0x223400 always");
    const CommandRun refused = dogkitctl("enable");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("dogkitctl: enable: "), std::string::npos) << refused.output;

    command("watchdog absent");
    // With the device gone, `wait` has to fail at once rather than block, and each message has to
    // name the device.
    for (const char* arguments : {"status", "ping", "version", "wait"}) {
        const CommandRun run = dogkitctl(arguments);
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_NE(run.output.find("DUZI1"), std::string::npos) << arguments << "\n" << run.output;
    }
}

TEST(DogkitctlUsage, UsageErrorsExitWithTwo) {
    sentrim::testing::BoardsimProcess root;  // no simulator: nothing may be sent anyway
    // The preload cases sit just outside the range: 0 is too small, and 0x100000 is 1048576, one
    // above the power-up value 1048575. For the interval, "1e999" is too large for a double, and
    // nan needs a case of its own because it compares false with every bound.
    for (const char* arguments : {"",
                                  "bogus",
                                  "status extra",
                                  "set",
                                  "set preloads 1",
                                  "set preloads 0 5",
                                  "set preloads 5 0x100000",
                                  "set preloads x 5",
                                  "set prescaler 2kHz",
                                  "set mode bogus",
                                  "set output maybe",
                                  "ping --every 0",
                                  "ping --every x",
                                  "ping --every nan",
                                  "ping --every inf",
                                  "ping --every -inf",
                                  "ping --every 1e999",
                                  "wait --count 0",
                                  "enable 1",
                                  "--bogus"}) {
        const CommandRun run = dogkitctl(arguments);
        // Status 2 rather than 1 shows that the arguments themselves were rejected, since a failed
        // request to the board exits with 1.
        EXPECT_EQ(run.status, 2) << "'" << arguments << "'\n" << run.output;
        EXPECT_NE(run.output.find("Run '"), std::string::npos) << arguments << "\n" << run.output;
    }
    const CommandRun help = dogkitctl("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("preloads"), std::string::npos) << help.output;
}

}  // namespace
