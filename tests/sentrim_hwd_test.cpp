// The whole stack on a machine described by a fixture sysfs tree: sentrim-hwd serves it, and
// sentrimctl shows the fixture's readings, is refused what would change the machine, and sees
// the events of a threshold crossing and of a hwmon alarm.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "hwmon_fixture.h"
#include "program_run.h"
#include "temporary_directory.h"

namespace {

using sentrim::testing::CommandRun;
using sentrim::testing::RunningProgram;

// Takes no root argument: the fixture's SetUp puts the daemon's root into SENTRIM_ROOT, so call
// this only once that has run.
CommandRun sentrimctl(const std::string& arguments) {
    return sentrim::testing::runCommand(SENTRIMCTL_PATH, arguments);
}

// Plain substring search over the lines read so far. An empty list gives false, so a wait that
// ended without its line fails the expectation built on it.
bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Gives each test its own sysfs tree, root and state folder, with a daemon already serving them
// when the test body starts.
class HardwareDaemon : public ::testing::Test {
  protected:
    // Starts the daemon twice with the same arguments except for the configuration file: first one
    // that does not exist, which has to end in failure, then one that does. A failed ASSERT in
    // here keeps the test body from running.
    void SetUp() override {
        // Values are in hwmon's own units, thousandths of a degree and of a volt, and plain rpm:
        // 47000 is 47 degrees and 3328 is 3.328 V. The alarm file starts at 0 so that a test can
        // raise it later.
        sentrim::hostd::testing::writeHwmonTree(
            sysfs(),
            {{"hwmon0", "coretemp", {{"temp1_input", "47000"}, {"temp1_label", "Package id 0"}}},
             {"hwmon1",
              "nct6775",
              {{"temp1_input", "31000"},
               {"temp1_label", "SYSTIN"},
               {"temp1_alarm", "0"},
               {"fan1_input", "1650"},
               {"fan1_label", "CPUFAN"},
               {"in0_input", "1104"},
               {"in0_label", "Vcore"},
               {"in3_input", "3328"},
               {"in3_label", "+3.3V"}}}});
        ::setenv("SENTRIM_ROOT", root().c_str(), 1);
        daemon_.emplace(
            SENTRIM_HWD_PATH,
            std::vector<std::string>{"--sysfs-root", sysfs(), "--root", root(), "--state-dir",
                                     dir_.file("state"), "--rtc", dir_.file("no-rtc"), "--config",
                                     dir_.file("none.json")});
        // An explicitly named configuration must exist.
        ASSERT_FALSE(daemon_->readUntil("none.json").empty());
        // The failed run must be over before the next start, which uses the same root and state
        // folder.
        EXPECT_NE(daemon_->wait(), 0);
        sentrim::hostd::testing::writeSysfsFile(dir_.path(), "hwd.json",
                                                R"({"sensors": {"rail-1": "none"}})");
        daemon_.emplace(
            SENTRIM_HWD_PATH,
            std::vector<std::string>{"--sysfs-root", sysfs(), "--root", root(), "--state-dir",
                                     dir_.file("state"), "--rtc", dir_.file("no-rtc"), "--config",
                                     dir_.file("hwd.json")});
        // Without this wait, the first sentrimctl of a test could run before the daemon answers.
        ASSERT_FALSE(daemon_->readUntil("serving").empty());
    }

    std::string sysfs() const { return dir_.file("sys"); }
    std::string root() const { return dir_.file("root"); }

    // Declared before daemon_ and so destroyed after it: the folder outlives the program that
    // works in it.
    sentrim::testing::TemporaryDirectory dir_{"sentrim-hwd"};
    // Optional because the program can only start once SetUp has written its files, and because
    // SetUp replaces it once.
    std::optional<RunningProgram> daemon_;
};

TEST_F(HardwareDaemon, SentrimctlShowsTheFixturesReadingsAndMissingOnesFail) {
    const CommandRun run = sentrimctl("--json");
    ASSERT_EQ(run.status, 0) << run.output;
    const nlohmann::json readings = nlohmann::json::parse(run.output);
    EXPECT_EQ(readings["temperatures"]["CPU"]["celsius"], 47) << readings.dump();
    EXPECT_EQ(readings["temperatures"]["MB"]["celsius"], 31) << readings.dump();
    EXPECT_NEAR(readings["fans"]["CPU"]["rpm"].get<double>(), 1650, 2) << readings.dump();
    // The fixture has no second fan, and a missing reading is null in the JSON while the command
    // still exits with 0.
    EXPECT_TRUE(readings["fans"]["CASE FAN"]["rpm"].is_null()) << readings.dump();
    EXPECT_TRUE(readings["voltages"]["12V"]["volts"].is_null()) << readings.dump();
    // Within one conversion step of the channel's value.
    EXPECT_NEAR(readings["voltages"]["3.3V"]["volts"].get<double>(), 3.328, 0.018);
    EXPECT_NEAR(readings["voltages"]["CPU CORE"]["volts"].get<double>(), 1.104, 0.008);

    // In the table, the same missing readings appear as dashes.
    const CommandRun table = sentrimctl("");
    EXPECT_NE(table.output.find("---"), std::string::npos) << table.output;
}

TEST_F(HardwareDaemon, RequestsThatChangeTheMachineAreRefusedAndTheDaemonServesOn) {
    const CommandRun off = sentrimctl("power-off --yes");
    EXPECT_EQ(off.status, 1);
    EXPECT_NE(off.output.find("does not allow switching the board off"), std::string::npos)
        << off.output;
    // Asked after the refusal, this shows that the daemon still answers.
    const CommandRun clock = sentrimctl("clock");
    EXPECT_EQ(clock.status, 0) << clock.output;
    EXPECT_NE(clock.output.find("The clocks agree"), std::string::npos) << clock.output;
}

// The listener runs under a 20 s timeout, so it ends by itself even if an expected event never
// comes.
TEST_F(HardwareDaemon, AThresholdCrossingAndAHwmonAlarmRaiseEvents) {
    // The driver queues an event no one waits for yet, so the listener may start at any time.
    RunningProgram events("/usr/bin/timeout", {"20", SENTRIMCTL_PATH, "events"});
    // The fixture's CPU stands at 47, so a limit of 40 is crossed at once without touching the
    // sensor file.
    const CommandRun set = sentrimctl("set-threshold temperature CPU 40");
    ASSERT_EQ(set.status, 0) << set.output;
    EXPECT_TRUE(anyContains(events.readUntil("processor temperature above limit: 47"), "47"));
    // The kernel's alarm of the board chip's temperature.
    sentrim::hostd::testing::writeSysfsFile(sysfs(), "class/hwmon/hwmon1/temp1_alarm", "1");
    // The input file still says 31000, hence the 31 in the text; only the alarm file went from 0
    // to 1.
    EXPECT_FALSE(events.readUntil("main-board temperature above limit: 31").empty());
    // A separate run that finds the first event in the log although the listener has already
    // received it.
    const CommandRun log = sentrimctl("log");
    EXPECT_NE(log.output.find("processor temperature above limit: 47"), std::string::npos)
        << log.output;
}

// Uses lstat, so a link is judged itself and not its target. The mask drops the file type and
// keeps the permission, set-id and sticky bits. A missing path gives 0, which matches none of the
// modes expected below.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The state folder the daemon is given: made private when missing, taken as it is when it exists
// (its mode is the administrator's), refused when it is a link or others may write to it.
TEST(HardwareDaemonStateFolder, AnExistingFolderKeepsItsModeAndALinkOrAnOpenFolderIsRefused) {
    const sentrim::testing::TemporaryDirectory dir("sentrim-hwd-state");
    ASSERT_FALSE(dir.path().empty());
    sentrim::hostd::testing::writeHwmonTree(dir.file("sys"),
                                            {{"hwmon0", "coretemp", {{"temp1_input", "47000"}}}});
    sentrim::hostd::testing::writeSysfsFile(dir.path(), "hwd.json", "{}");
    ASSERT_EQ(::mkdir(dir.file("shared").c_str(), 0755), 0);
    // The link's target has the same mode as the folder that is accepted below, so only the link
    // itself can be the reason for the refusal.
    ASSERT_EQ(::mkdir(dir.file("target").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("open").c_str(), 0700), 0);
    // mkdir's mode is cut by the umask (0777 becomes 0755 under 022), while chmod's is not, so the
    // write bits for others have to be set here.
    ASSERT_EQ(::chmod(dir.file("open").c_str(), 0777), 0);
    // Only the state folder differs between the runs, so a different outcome comes from it alone.
    const auto daemon = [&](const std::string& stateFolder) {
        return RunningProgram(
            SENTRIM_HWD_PATH,
            {"--sysfs-root", dir.file("sys"), "--root", dir.file("root"), "--state-dir",
             stateFolder, "--rtc", dir.file("no-rtc"), "--config", dir.file("hwd.json")});
    };
    for (const char* refused : {"link", "open"}) {
        SCOPED_TRACE(refused);
        RunningProgram run = daemon(dir.file(refused));
        EXPECT_FALSE(run.readUntil("the state folder cannot be used").empty());
        EXPECT_NE(run.wait(), 0);
    }
    // A refusal must also leave the folders as they were: neither the link's target nor the open
    // folder has its mode changed.
    EXPECT_EQ(modeOf(dir.file("target")), 0755u);
    EXPECT_EQ(modeOf(dir.file("open")), 0777u);

    RunningProgram served = daemon(dir.file("shared"));
    ASSERT_FALSE(served.readUntil("serving").empty());
    EXPECT_EQ(modeOf(dir.file("shared")), 0755u);
}

// The sensor tree the package ships as an example lists as the README shows.
TEST(HardwareDaemonExample, TheShippedFixtureListsAsTheReadmeShows) {
    std::ifstream readme(SENTRIM_README_PATH);
    ASSERT_TRUE(readme.good());
    std::string shown;
    bool inListing = false;
    for (std::string line; std::getline(readme, line);) {
        // Stays true once the heading is met, so the heading itself belongs to the listing.
        inListing = inListing || line == "    Sensor chips under fixture/class/hwmon:";
        if (inListing) {
            // The listing is the indented block: it ends at the first blank line.
            if (line.empty()) {
                break;
            }
            // Strips the four-space indent. The min keeps substr from throwing on a line shorter
            // than that: one of 2 characters is cut at 2 and becomes empty.
            shown += line.substr(std::min<size_t>(4, line.size())) + "\n";
        }
    }
    ASSERT_FALSE(shown.empty()) << "the README shows no listing";
    const std::string rtc = "/nonexistent/rtc0";
    const std::string clockLine = "Clock: /dev/rtc0 cannot be read";
    const size_t clock = shown.find(clockLine);
    ASSERT_NE(clock, std::string::npos);
    // The run below is given a clock path that does not exist, so the result does not depend on
    // the machine's own clock; the expected text has to name that path too.
    shown.replace(clock, clockLine.size(), "Clock: " + rtc + " cannot be read");

    // Run from the examples folder so that the relative sysfs root is printed as in the README,
    // "fixture/class/hwmon".
    const CommandRun run = sentrim::testing::runCommand(
        "cd " SENTRIM_EXAMPLES_DIR " && " SENTRIM_HWD_PATH,
        "--list --sysfs-root fixture --config hwmon-fixture.json --rtc " + rtc);
    EXPECT_EQ(run.status, 0);
    // An exact comparison, line ends included, so any change to the listing's format needs the
    // README changed with it.
    EXPECT_EQ(run.output, shown);
}

}  // namespace
