// sentrimctl run as a user runs it: its report of the steady board, a failed reading, JSON, and
// the message when the board cannot be reached.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "boardsim_process.h"
#include "program_run.h"

namespace {

using sentrim::testing::CommandRun;

// Runs the program to its end and hands back its exit status and output. No board is named here:
// the program looks under the root of the BoardsimProcess the test holds, so that object has to
// exist before the call.
CommandRun sentrimctl(const std::string& arguments) {
    return sentrim::testing::runCommand(SENTRIMCTL_PATH, arguments);
}

// sentrimctl --watch as a running process: its output read line by line, stopped at the end.
class WatchRun : public sentrim::testing::RunningProgram {
  public:
    // Takes the arguments as separate words, where sentrimctl() takes one string, and leaves the
    // program running so that a test can change the board between two reads.
    explicit WatchRun(std::vector<std::string> arguments)
        : RunningProgram(SENTRIMCTL_PATH, std::move(arguments)) {}
};

// Matches a part of a line, not a whole one; an empty list gives false.
bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(Sentrimctl, ReportsEveryReadingOfTheBoard) {
    sentrim::testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    // Channel 128 is the Li.BATTERY row below. One refused channel costs only its own row, which
    // shows dashes, and the exit status stays 0.
    ASSERT_TRUE(sim.control()->command("sensor refuse volt 128 on").has_value());
    const CommandRun run = sentrimctl("");
    EXPECT_EQ(run.status, 0);
    // The padding and the line ends belong to the expected text, so these pin the column widths
    // too. CPU names both a temperature and a fan; the unit tells the two rows apart. Each text is
    // searched from the start, so the order of the rows is not checked.
    for (const char* expected :
         {"  CPU                40 C\n", "  MB                 32 C\n", "thermal state 0 (normal)",
          "  CPU              3000 rpm\n", "  CASE FAN         2500 rpm\n",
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
    // Thermal sensor 0 is MB and sensor 1 is CPU: refusing 0 has to leave the CPU object whole.
    ASSERT_TRUE(sim.control()->command("sensor refuse thermal 0 on").has_value());
    const CommandRun run = sentrimctl("--json");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.front(), '{');
    // The first newline is also the last character, so the whole report is a single line.
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1);
    // Searched in the raw text because the parsed object would hide spacing and key order. MB has
    // no thermal_state key, even when its reading fails.
    EXPECT_NE(run.output.find("\"MB\":{\"celsius\":null}"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"CPU\":{\"celsius\":40,\"thermal_state\":0}"), std::string::npos);
    const nlohmann::json object = nlohmann::json::parse(run.output);
    EXPECT_DOUBLE_EQ(object["voltages"]["12V"]["volts"].get<double>(), 12.0);
    // JSON keeps the full value, -12.018, where the table rounds it to two decimals and prints
    // -12.02.
    EXPECT_DOUBLE_EQ(object["voltages"]["-12V"]["volts"].get<double>(), -12.018);
}

// The negative rail needs the reference channel's reading first: without it that rail fails, and
// only that one.
TEST(Sentrimctl, ARefusedReferenceFailsOnlyTheNegativeRail) {
    sentrim::testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    // Channel 16 is the reference. The 12V and 5V rails do not depend on it, and the run still
    // counts as a success.
    ASSERT_TRUE(sim.control()->command("sensor refuse volt 16 on").has_value());
    const CommandRun run = sentrimctl("--json");
    EXPECT_EQ(run.status, 0);
    const nlohmann::json object = nlohmann::json::parse(run.output);
    EXPECT_TRUE(object["voltages"]["-12V"]["volts"].is_null()) << run.output;
    EXPECT_DOUBLE_EQ(object["voltages"]["12V"]["volts"].get<double>(), 12.0);
    EXPECT_DOUBLE_EQ(object["voltages"]["5V"]["volts"].get<double>(), 5.0);
    // The failure must not spread beyond the voltages either.
    EXPECT_EQ(object["fans"]["CPU"]["rpm"], 3000) << run.output;
}

// The model and temperature lines of the disks, in the table and in JSON, for a board with a
// model that JSON must escape and a disk whose SMART table lacks the temperature.
TEST(Sentrimctl, ReportsEachDiskWithItsModelAndTemperature) {
    sentrim::testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    const auto control = sim.control();
    // Disk 1 is removed first so that its number can be added again with a model holding spaces,
    // quotes and a backslash. "disk attributes 1" names no attributes, which leaves that disk
    // without a temperature, while disks 0 and 2 get one each.
    for (const char* command :
         {"disk remove 1", "disk add 1 Disk \"Q\" 1\\2", "disk attributes 1",
          "disk temperature 0 41", "disk add 2 ZZ", "disk temperature 2 29"}) {
        ASSERT_TRUE(control->command(command).has_value()) << command << ": " << control->error();
    }
    // Disk 0 keeps the model the simulator gave it, so the expected text is taken from the
    // simulator's own list.
    const auto list = control->command("disk list");
    ASSERT_TRUE(list.has_value() && !list->empty());
    const std::string first = list->front();
    // The model runs from behind "model=", 6 characters long, up to " temperature=", so spaces
    // inside it survive. In "model=AB temperature=" it starts at 6 and the end mark is at 8: 8 - 0
    // - 6 = 2 characters.
    const std::string model0 = first.substr(first.find("model=") + 6,
                                            first.find(" temperature=") - first.find("model=") - 6);

    const CommandRun table = sentrimctl("");
    EXPECT_EQ(table.status, 0);
    // One joined string, so the rows must follow each other in disk order with nothing between
    // them. A disk without a temperature still shows its model.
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
    // Quotes and backslashes arrive escaped, and the closing "]}" makes disks the last key of the
    // report. model0 is inserted as it is, which holds only while it needs no escaping itself.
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
    // The simulated board starts with disks 0 and 1, so both have to go.
    ASSERT_TRUE(control->command("disk remove 0").has_value());
    ASSERT_TRUE(control->command("disk remove 1").has_value());
    const CommandRun table = sentrimctl("");
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.output.find("Disks\n  none\n"), std::string::npos) << table.output;
    const CommandRun json = sentrimctl("--json");
    // An empty array means that the disks were looked for and none found; null would mean they
    // were not read.
    EXPECT_NE(json.output.find(",\"disks\":[]}\n"), std::string::npos) << json.output;
}

TEST(Sentrimctl, UnreachableBoardIsAClearFailure) {
    // Never started: it only provides a root in which nothing answers. Status 1 is a board
    // failure, as opposed to 2 for wrong usage.
    sentrim::testing::BoardsimProcess root;  // no simulator
    const CommandRun run = sentrimctl("");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cannot reach the board"), std::string::npos) << run.output;
}

// A board that cannot be reached is told by its cause, for the readings and for a subcommand:
// no socket, a socket a stopped daemon left behind, a board switched off, and a board that
// belongs to another user.
TEST(Sentrimctl, AnUnreachableBoardIsToldByItsCause) {
    struct Case {
        const char* name;
        const char* said;
    };
    sentrim::testing::BoardsimProcess sim;
    const std::string socketPath = sim.root() + "/dev/KBIODD";
    // Takes the whole command as `program`, so that a case can put another command in front of
    // sentrimctl. A known cause must also replace the general question whether boardsim is
    // running.
    const auto expectSaid = [](const std::string& program, const std::string& said) {
        for (const char* arguments : {"", "info", "thresholds"}) {
            SCOPED_TRACE(arguments);
            const CommandRun run = sentrim::testing::runCommand(program, arguments);
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("is boardsim running"), std::string::npos) << run.output;
        }
    };
    {
        SCOPED_TRACE("no board");
        expectSaid(SENTRIMCTL_PATH, "its driver socket " + socketPath + " does not exist");
    }
    {
        SCOPED_TRACE("a socket left behind");
        ASSERT_EQ(::mkdir((sim.root() + "/dev").c_str(), 0700), 0);
        // Binding creates the socket file and closing the descriptor does not remove it. What
        // remains is a path with no listener, just as a dead daemon leaves it.
        const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy() writes no terminator. The zeroed structure supplies it, as the last byte of
        // sun_path is never written.
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(left);
        expectSaid(SENTRIMCTL_PATH, "has stopped and left its socket behind");
        ::unlink(socketPath.c_str());
    }
    // Comes after the unlink above, because a socket cannot be bound to a path that already
    // exists.
    ASSERT_TRUE(sim.start());
    // Only root may switch to another user, and root itself would pass the permission check, so
    // other users skip this case.
    if (::geteuid() == 0) {
        SCOPED_TRACE("another user's board");
        // The board's sockets are for their owner and group; "nobody" is neither.
        ::chmod(sim.root().c_str(), 0755);
        // With the root directory opened to everyone, the refusal comes from the board's own files
        // and not from the way to them.
        expectSaid("setpriv --reuid=65534 --regid=65534 --clear-groups " SENTRIMCTL_PATH,
                   "permission denied on the board at " + sim.root());
    }
    {
        SCOPED_TRACE("switched off");
        // Kept for last, since the case above needs the board switched on.
        ASSERT_TRUE(sim.control()->command("power off").has_value());
        expectSaid(SENTRIMCTL_PATH, "is switched off");
    }
}

TEST(Sentrimctl, VersionIsTheProjects) {
    const CommandRun run = sentrimctl("--version");
    EXPECT_EQ(run.status, 0);
    // Compared whole, so nothing else may be printed. No board is started, so the version must not
    // depend on one.
    EXPECT_EQ(run.output, "sentrimctl " SENTRIM_VERSION "\n");
}

// A failed processor temperature shows no thermal state, neither the board's last one nor the
// state before the first reading.
TEST(Sentrimctl, FailedProcessorTemperatureShowsNoThermalState) {
    sentrim::testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.control()->command("sensor refuse thermal 1 on").has_value());
    const CommandRun table = sentrimctl("");
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.output.find("  CPU               ---\n"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("  thermal state ---\n"), std::string::npos) << table.output;
    const CommandRun json = sentrimctl("--json");
    // Both keys stay in the object with null values, so a reader finds the same shape whether or
    // not the reading worked.
    EXPECT_NE(json.output.find("\"CPU\":{\"celsius\":null,\"thermal_state\":null}"),
              std::string::npos)
        << json.output;
}

// A watched board that stops answering is reported unreachable, without readings, and its
// readings come back when it answers again.
TEST(Sentrimctl, WatchSaysWhenTheBoardIsUnreachableAndKeepsTrying) {
    sentrim::testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.control()->command("sensor temp 1 70").has_value());
    ASSERT_TRUE(sim.control()->setCmos(0x85, 1));  // processor hot: a state that could go stale
    WatchRun watch({"--watch", "0.1"});
    // readUntil() returns the lines up to and including the matching one, or none if it never
    // comes. The hot state has to be printed before the board stops, or there would be no old
    // state to go stale.
    ASSERT_FALSE(watch.readUntil("(processor hot)").empty());
    ASSERT_TRUE(sim.stop());

    // Reports printed before the stop may come first, so only the last line is checked.
    const std::vector<std::string> down = watch.readUntil("unreachable");
    ASSERT_FALSE(down.empty());
    EXPECT_NE(down.back().find("/dev/KBIODD does not answer; trying again"), std::string::npos)
        << down.back();
    // Reading goes on behind the first notice. A single line means the next output was another
    // notice, with no old readings in between.
    const std::vector<std::string> stillDown = watch.readUntil("unreachable");
    ASSERT_EQ(stillDown.size(), 1u)
        << "nothing but the notice while the board is gone: " << stillDown.front();

    ASSERT_TRUE(sim.start());
    // The restarted board is back at 40 C, not the 70 C set earlier, so this line can only come
    // from a new reading.
    const std::vector<std::string> back = watch.readUntil("  CPU                40 C");
    ASSERT_FALSE(back.empty());
    EXPECT_FALSE(anyContains(back, "---")) << "a board that answers again is read in full";
}

TEST(Sentrimctl, WatchWithoutValueWatchesEverySecond) {
    sentrim::testing::BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    struct Case {
        std::vector<std::string> arguments;
        const char* report;
    };
    // The second case puts an option right after --watch: it must not be taken for the number of
    // seconds.
    const Case cases[] = {{{"--watch"}, "Temperatures"},
                          {{"--watch", "--json"}, "\"temperatures\""},
                          {{"--json", "--watch=0.2"}, "\"temperatures\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        WatchRun watch(c.arguments);
        ASSERT_FALSE(watch.readUntil(c.report).empty());
        // The first read consumed the text up to its match, so a second match needs another
        // report.
        EXPECT_FALSE(watch.readUntil(c.report).empty()) << "a second report follows";
    }
}

TEST(Sentrimctl, UsageErrors) {
    // No board runs here, so status 2 shows that the arguments are refused before one is tried,
    // which would give 1. An interval of 0.01 is too short, though the watch tests use 0.1, and
    // "1x" fails for what follows the number.
    EXPECT_EQ(sentrimctl("--watch 0").status, 2);
    EXPECT_EQ(sentrimctl("--watch=0.01").status, 2);
    EXPECT_EQ(sentrimctl("--watch 1x").status, 2);
    EXPECT_EQ(sentrimctl("--bogus").status, 2);
    const CommandRun help = sentrimctl("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--watch SECONDS"), std::string::npos);
}

}  // namespace
