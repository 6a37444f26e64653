// sentrimctl's clock, power-on, watchdog-time, power-button and power-off subcommands as a user
// runs them against a real boardsim, checked against what the simulator says of itself.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "power_board_fixture.h"
#include "program_run.h"

namespace {

using sentrim::testing::CommandRun;
using sentrim::testing::RunningProgram;

CommandRun sentrimctl(const std::string& arguments) {
    return sentrim::testing::runCommand(SENTRIMCTL_PATH, arguments);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// "YYYY-MM-DD hh:mm:ss" read as local time.
std::optional<std::time_t> localMoment(const std::string& text) {
    std::tm local{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon,
                    &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec) != 6) {
        return std::nullopt;
    }
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// Runs in the child before sentrimctl: CAP_SYS_TIME is given up for good (also for what exec
// would give back to root), so nothing the program does can set the machine's clock. False when
// that cannot be made sure; the program then does not run.
bool withoutClockPrivilege() {
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    constexpr unsigned kWord = CAP_SYS_TIME / 32;
    constexpr __u32 kBit = 1u << (CAP_SYS_TIME % 32);
    if (::syscall(SYS_capget, &header, caps) != 0) {
        return false;
    }
    caps[kWord].effective &= ~kBit;
    caps[kWord].permitted &= ~kBit;
    caps[kWord].inheritable &= ~kBit;
    if (::syscall(SYS_capset, &header, caps) != 0 || ::syscall(SYS_capget, &header, caps) != 0 ||
        (caps[kWord].permitted & kBit) != 0) {
        return false;
    }
    // Exec gives root its bounding set; anyone else gains nothing under no_new_privs.
    const bool bounded = ::prctl(PR_CAPBSET_READ, CAP_SYS_TIME, 0, 0, 0) == 0;
    const bool unprivileged =
        ::getuid() != 0 && ::geteuid() != 0 && ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
    return bounded || unprivileged;
}

class SentrimctlPower : public sentrim::testing::PowerBoard {
  protected:
    // The board clock in whole seconds since 1970 ("clock show").
    std::time_t boardClock() {
        const std::optional<std::string> time = shown("clock show", "time");
        return time ? static_cast<std::time_t>(std::stoll(*time) / 1000) : 0;
    }

    // The power-on items as the simulator lists them ("0x0077 0x0003" ...).
    std::vector<std::string> powerOnItems() {
        return control_->command("power-on show").value_or(std::vector<std::string>{});
    }

    // Waits (bounded) until the driver holds `count` power-button waits.
    bool buttonWaits(int count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (power("button-waits") == std::to_string(count)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// The board clock runs a day and an hour ahead of the system's: `clock` shows the board's, not
// the system's, and how far apart they are.
TEST_F(SentrimctlPower, ClockShowsTheBoardClock) {
    constexpr long long kAhead = 25 * 3600;
    command("clock step " + std::to_string(kAhead * 1000));
    const std::time_t before = boardClock();
    const CommandRun json = sentrimctl("clock --json");
    const std::time_t after = boardClock();
    ASSERT_EQ(json.status, 0) << json.output;
    const nlohmann::json object = nlohmann::json::parse(json.output);
    const std::optional<std::time_t> shownClock = localMoment(object["board_clock"]);
    ASSERT_TRUE(shownClock.has_value()) << json.output;
    EXPECT_GE(*shownClock, before - 1);
    EXPECT_LE(*shownClock, after + 1);
    EXPECT_NEAR(object["board_ahead_seconds"].get<double>(), kAhead, 2);
    const std::optional<std::time_t> system = localMoment(object["system_clock"]);
    ASSERT_TRUE(system.has_value()) << json.output;
    EXPECT_NEAR(static_cast<double>(*shownClock - *system), kAhead, 2);

    const CommandRun text = sentrimctl("clock");
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_TRUE(contains(text.output, "Board clock   ")) << text.output;
    EXPECT_TRUE(contains(text.output, " s ahead.")) << text.output;

    command("power off");
    const CommandRun off = sentrimctl("clock");
    EXPECT_EQ(off.status, 1);
    EXPECT_TRUE(contains(off.output, "cannot read the board clock")) << off.output;
}

// Without CAP_SYS_TIME `clock sync` says what it needs and changes nothing. (No test runs it with
// the capability: that would set the machine's clock.)
TEST_F(SentrimctlPower, ClockSyncWithoutThePrivilegeFailsCleanly) {
    for (const char* form : {"", "--json"}) {
        SCOPED_TRACE(form);
        std::vector<std::string> arguments{"clock", "sync"};
        if (*form != '\0') {
            arguments.emplace_back(form);
        }
        RunningProgram sync(SENTRIMCTL_PATH, arguments, withoutClockPrivilege);
        const std::string output = sync.readAll();
        const int status = sync.wait();
        if (status == sentrim::testing::kChildSetupFailed) {
            GTEST_SKIP() << "CAP_SYS_TIME cannot be given up here, so clock sync is not run";
        }
        EXPECT_EQ(status, 1) << output;
        EXPECT_TRUE(contains(output, "needs the CAP_SYS_TIME capability")) << output;
        EXPECT_TRUE(contains(output, "nothing was changed")) << output;
    }
}

// Each accepted change shows in `power-on` and in the simulator's own table; a change that is
// not accepted is a usage error (2) and leaves the table as it was.
TEST_F(SentrimctlPower, PowerOnSetThenShow) {
    struct Case {
        const char* arguments;
        int status;
        int mode;  // the setting shown afterwards
        int first;
        int second;
        const char* items;  // the simulator's items afterwards, one line each
    };
    const Case cases[] = {
        {"power-on set 3 07:30", 0, 3, 7, 30, "0x0077 0x0003 0x0078 0x0007 0x0079 0x0030"},
        {"power-on set 2", 0, 2, 7, 30, "0x0077 0x0002 0x0078 0x0007 0x0079 0x0030"},
        {"power-on set 3 9:5", 0, 3, 9, 5, "0x0077 0x0003 0x0078 0x0009 0x0079 0x0005"},
        {"power-on set 65535", 0, 65535, 9, 5, "0x0077 0xFFFF 0x0078 0x0009 0x0079 0x0005"},
        {"power-on set 3 99:00", 0, 3, 99, 0, "0x0077 0x0003 0x0078 0x0099 0x0079 0x0000"},
        {"power-on set 2 07:30", 2, 3, 99, 0, "0x0077 0x0003 0x0078 0x0099 0x0079 0x0000"},
        {"power-on set 3", 2, 3, 99, 0, "0x0077 0x0003 0x0078 0x0099 0x0079 0x0000"},
        {"power-on set 3 7:100", 2, 3, 99, 0, "0x0077 0x0003 0x0078 0x0099 0x0079 0x0000"},
        {"power-on set 3 0730", 2, 3, 99, 0, "0x0077 0x0003 0x0078 0x0099 0x0079 0x0000"},
        {"power-on set 3 7:-1", 2, 3, 99, 0, "0x0077 0x0003 0x0078 0x0099 0x0079 0x0000"},
        {"power-on set 65536", 2, 3, 99, 0, "0x0077 0x0003 0x0078 0x0099 0x0079 0x0000"},
        {"power-on set -- -1", 2, 3, 99, 0, "0x0077 0x0003 0x0078 0x0099 0x0079 0x0000"},
        {"power-on set 0", 0, 0, 99, 0, "0x0077 0x0000 0x0078 0x0099 0x0079 0x0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = sentrimctl(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.status != 0) {
            EXPECT_TRUE(contains(run.output, "sentrimctl: ")) << run.output;
        }
        const CommandRun shown = sentrimctl("power-on show --json");
        ASSERT_EQ(shown.status, 0) << shown.output;
        const nlohmann::json setting = nlohmann::json::parse(shown.output);
        EXPECT_EQ(setting["mode"], c.mode);
        EXPECT_EQ(setting["first_time"], c.first);
        EXPECT_EQ(setting["second_time"], c.second);
        std::string items;
        for (const std::string& line : powerOnItems()) {
            if (line.rfind("0x", 0) == 0) {
                items += (items.empty() ? "" : " ") + line;
            }
        }
        EXPECT_EQ(items, c.items);
    }
    const CommandRun text = sentrimctl("power-on");
    EXPECT_EQ(text.output, "Power-on mode  0\nTime fields    99:00 (taken with mode 3 only)\n");
}

// What the firmware or the board refuses is a failure (1) that says why; an item the firmware's
// table lacks shows as missing, not as a number.
TEST_F(SentrimctlPower, PowerOnFailuresAndMissingItems) {
    struct Case {
        const char* board;  // what the simulator is told first
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"power-on corrupt end-mark", "power-on", "power-on table is damaged"},
        {"firmware status 1 0x86 once", "power-on", "the board's firmware refused"},
        {"firmware status 2 0x86 once", "power-on set 3 06:15", "the board's firmware refused"},
        {"power off", "power-on set 1", "the board does not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        command("power-on reset");
        command(c.board);
        const CommandRun run = sentrimctl(c.arguments);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << run.output;
        command("power on");
        command("firmware status 1 off");
        command("firmware status 2 off");
        // Nothing was written: the fresh board's mode is still there.
        EXPECT_EQ(powerOnItems().at(0), "0x0077 0x0000");
    }
    command("power-on reset");

    command("power-on remove 0x78");
    const CommandRun json = sentrimctl("power-on --json");
    ASSERT_EQ(json.status, 0) << json.output;
    const nlohmann::json setting = nlohmann::json::parse(json.output);
    EXPECT_TRUE(setting["first_time"].is_null()) << json.output;
    EXPECT_EQ(setting["second_time"], 0);
    EXPECT_TRUE(contains(sentrimctl("power-on").output, "Time fields    --:00")) << json.output;
}

TEST_F(SentrimctlPower, WatchdogTimeReadsAndWrites) {
    struct Case {
        const char* arguments;
        int status;
        const char* output;  // exactly, when the command succeeds
        const char* stored;  // "registry watchdog-time" afterwards
    };
    const Case cases[] = {
        {"watchdog-time", 0, "No watchdog time is stored.\n", "none"},
        {"watchdog-time --json", 0, "{\"seconds\":null}\n", "none"},
        {"watchdog-time 30", 0, "Watchdog time  30 s\n", "30"},
        {"watchdog-time", 0, "Watchdog time  30 s\n", "30"},
        {"watchdog-time -- -1", 2, nullptr, "30"},
        {"watchdog-time 2147483648", 2, nullptr, "30"},
        {"watchdog-time 30s", 2, nullptr, "30"},
        {"watchdog-time 0 --json", 0, "{\"seconds\":0}\n", "0"},
        {"watchdog-time 2147483647", 0, "Watchdog time  2147483647 s\n", "2147483647"},
        {"watchdog-time --json", 0, "{\"seconds\":2147483647}\n", "2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = sentrimctl(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.output != nullptr) {
            EXPECT_EQ(run.output, c.output);
        }
        const auto stored = control_->command("registry watchdog-time");
        ASSERT_TRUE(stored.has_value() && !stored->empty());
        EXPECT_EQ(stored->front(), c.stored);
    }
}

TEST_F(SentrimctlPower, PowerOffOnlyWithYes) {
    const CommandRun refused = sentrimctl("power-off");
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.output, "nothing was done. Add --yes")) << refused.output;
    EXPECT_EQ(power("state"), "on");
    EXPECT_EQ(power("offs"), "0");

    const CommandRun off = sentrimctl("power-off --yes --json");
    EXPECT_EQ(off.status, 0) << off.output;
    EXPECT_EQ(off.output, "{\"power\":\"off\"}\n");
    EXPECT_EQ(power("state"), "off");
    EXPECT_EQ(power("offs"), "1");

    // A board that is off no longer answers its driver's requests.
    const CommandRun again = sentrimctl("power-off --yes");
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(contains(again.output, "refused to switch the board off")) << again.output;
}

class SentrimctlPowerButton : public SentrimctlPower {
  protected:
    void SetUp() override {
        SentrimctlPower::SetUp();
        // The library's start of a watch waits 5 s by default.
        ::setenv("SENTRIM_KBIO_POWER_BUTTON_START_MS", "50", 1);
    }
    void TearDown() override { ::unsetenv("SENTRIM_KBIO_POWER_BUTTON_START_MS"); }
};

// Every press prints a line with the time until SIGTERM ends the command with status 0; two
// commands watching at once both see each press.
TEST_F(SentrimctlPowerButton, PrintsEachPressUntilStopped) {
    RunningProgram text(SENTRIMCTL_PATH, {"power-button"});
    RunningProgram json(SENTRIMCTL_PATH, {"power-button", "--json"});
    ASSERT_TRUE(buttonWaits(2));
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        const std::time_t now = std::time(nullptr);
        EXPECT_EQ(shown("power-button", "answered"), "2");
        const std::vector<std::string> lines = text.readUntil("power-off button pressed");
        ASSERT_EQ(lines.size(), 1u);
        const std::optional<std::time_t> when = localMoment(lines[0]);
        ASSERT_TRUE(when.has_value()) << lines[0];
        EXPECT_NEAR(static_cast<double>(*when - now), 0, 2);
        const std::vector<std::string> objects = json.readUntil("pressed");
        ASSERT_EQ(objects.size(), 1u);
        const nlohmann::json object = nlohmann::json::parse(objects[0]);
        EXPECT_EQ(object["event"], "pressed");
        EXPECT_TRUE(localMoment(object["time"]).has_value()) << objects[0];
        ASSERT_TRUE(buttonWaits(2));
    }
    EXPECT_EQ(text.stop(), 0);
    EXPECT_EQ(json.stop(), 0);
    EXPECT_EQ(power("button-waits"), "0");
}

// Two commands watch the button and the first is interrupted: its stop cancels the second's wait
// too, which is neither a press nor the end of the second's watch, however the driver answers
// the cancelled wait. The second prints the next press, once, and nothing before it.
TEST_F(SentrimctlPowerButton, OneCommandsStopIsNoPressForAnother) {
    for (const char* answer : {"answer", "fail"}) {
        SCOPED_TRACE(answer);
        command(std::string("power-button cancel ") + answer);
        RunningProgram first(SENTRIMCTL_PATH, {"power-button"});
        RunningProgram second(SENTRIMCTL_PATH, {"power-button"});
        ASSERT_TRUE(buttonWaits(2));
        EXPECT_EQ(first.stop(), 0);
        ASSERT_TRUE(buttonWaits(1));
        command("power-button");
        const std::vector<std::string> lines = second.readUntil("power-off button pressed");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(second.stop(), 0);
        std::string output;
        for (const std::string& line : lines) {
            output += line + "\n";
        }
        output += second.readAll();
        size_t presses = 0;
        for (size_t at = output.find("pressed"); at != std::string::npos;
             at = output.find("pressed", at + 1)) {
            ++presses;
        }
        EXPECT_EQ(presses, 1u) << output;
        EXPECT_FALSE(contains(output, "not watched")) << output;
        EXPECT_EQ(power("button-waits"), "0");
    }
}

// Switching the board off ends the watch: the command says so and ends with status 1; on a board
// that is off it cannot start.
TEST_F(SentrimctlPowerButton, EndsWhenTheBoardIsSwitchedOff) {
    const std::string kNotWatched =
        "the power-off button is not watched: the board is switched off or its driver went away";
    RunningProgram watch(SENTRIMCTL_PATH, {"power-button"});
    ASSERT_TRUE(buttonWaits(1));
    command("power off");
    EXPECT_FALSE(watch.readUntil(kNotWatched).empty());
    EXPECT_EQ(watch.wait(), 1);

    const CommandRun refused = sentrimctl("power-button");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.output, kNotWatched)) << refused.output;
    command("power on");
    EXPECT_EQ(power("button-waits"), "0");
}

}  // namespace
