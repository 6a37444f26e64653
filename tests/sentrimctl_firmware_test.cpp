// sentrimctl's subcommands on the firmware as a user runs them against a real boardsim: the
// thresholds, the system information and settings, the error log and the error events.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boardsim_process.h"
#include "control_client.h"
#include "program_run.h"

namespace {

using sentrim::testing::CommandRun;

CommandRun sentrimctl(const std::string& arguments) {
    return sentrim::testing::runCommand(SENTRIMCTL_PATH, arguments);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets its own boardsim, because googletest builds a new fixture object for each one.
// The tests rely on this: one expects the processor limit of 85 C, another the watchdog time of 60
// s, and others change both.
class SentrimctlFirmware : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // simulator that did not start.
    void SetUp() override { ASSERT_TRUE(sim.start()); }
    // Sends one line to the simulator's control connection, past sentrimctl, to prepare a state or
    // to check one independently. The answer comes back as one text with a newline after each
    // line, so a one-line answer is compared as "0x40\n". With no answer the test is marked failed
    // but goes on with an empty text.
    std::string command(const std::string& line) {
        const auto answer = sim.control()->command(line);
        EXPECT_TRUE(answer.has_value()) << line;
        std::string text;
        for (const std::string& part : answer.value_or(std::vector<std::string>{})) {
            text += part + "\n";
        }
        return text;
    }
    sentrim::testing::BoardsimProcess sim;
};

TEST_F(SentrimctlFirmware, ThresholdsShowEveryLimitWithItsState) {
    const CommandRun table = sentrimctl("thresholds");
    ASSERT_EQ(table.status, 0) << table.output;
    // The padding is part of what is expected: a changed column width fails here even when the
    // numbers are right.
    for (const char* expected :
         {"  12V                on     10749 mV      13207 mV\n", "  -12V               off",
          "  CPU (fan 0)        on     1195 rpm      7742 rpm\n", "  CPU                85 C\n",
          "  MB                 60 C\n", "A fan alarms below the slower of its two limits"}) {
        EXPECT_TRUE(contains(table.output, expected)) << expected << "\n" << table.output;
    }
    const CommandRun json = sentrimctl("thresholds --json");
    ASSERT_EQ(json.status, 0) << json.output;
    // The status is asserted first, so an error message is reported as such and not as a JSON
    // parse error. The object is const, so reading a key does not create it: the keys used below
    // must be present.
    const nlohmann::json object = nlohmann::json::parse(json.output);
    EXPECT_EQ(object["temperatures"][0]["celsius"], 85);
    EXPECT_EQ(object["voltages"].size(), 10u);
    EXPECT_EQ(object["fans"].size(), 4u);
    EXPECT_EQ(object["voltages"][0]["enabled"], true);
    EXPECT_EQ(object["voltages"][0]["lower"], 10749);
    EXPECT_EQ(object["voltages"][0]["upper"], 13207);
    // A rail without a usable limit gives the string "none" where other rails give a number, so a
    // reader of this JSON has to accept both types.
    EXPECT_EQ(object["voltages"][1]["lower"], "none");
    EXPECT_EQ(object["voltages"][1]["representable"], false);
    EXPECT_EQ(object["fans"][3]["name"], "FAN");
    EXPECT_EQ(object["fans"][3]["alarm_below"], 1195);
}

// What set-threshold accepts and what is a usage error (status 2): a limit out of its range, one
// the firmware cannot keep in its byte, an unknown rail, fan or kind; an accepted change shows
// in the next reading of the limits.
TEST_F(SentrimctlFirmware, SetThresholdChangesOrRefuses) {
    struct Case {
        const char* arguments;
        int status;
        const char* shown;  // in `thresholds` afterwards, when not null
    };
    // The rows run in order on one board, so their changes add up. Sensors and fans are named
    // either by name or by number. For the fan, 900 rpm would need the raw limit 240000 / 900 =
    // 266, which is more than the 255 a byte holds.
    const Case cases[] = {
        {"set-threshold temperature CPU 70", 0, "  CPU                70 C\n"},
        {"set-threshold temperature MB off", 0, "  MB                 off\n"},
        {"set-threshold temperature 1 128", 2, nullptr},
        {"set-threshold temperature 1 -5", 2, nullptr},
        {"set-threshold fan 0 3000 2000", 0, "  CPU (fan 0)        on "},
        {"set-threshold fan CASE\\ FAN 3000 2000", 0, "  CASE FAN (fan 2)   on     1984 rpm"},
        {"set-threshold fan 0 900 2000", 2, nullptr},
        {"set-threshold fan 3 3000 2000", 2, nullptr},
        {"set-threshold voltage 12V 11000 13000", 0, "  12V                on "},
        {"set-threshold voltage 12V 14000 99000", 2, nullptr},
        {"set-threshold voltage 5V off", 0, "  5V                 off"},
        {"set-threshold voltage 3 1000 2000", 2, nullptr},
        {"set-threshold voltage 12V 11000", 2, nullptr},
        {"set-threshold pressure 1 2", 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = sentrimctl(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.status != 0) {
            EXPECT_TRUE(contains(run.output, "sentrimctl: ")) << run.output;
        }
        // The table is read by a new run of the program, so the value cannot come from what the
        // setter remembered. In this list the refused rows have no text here and are checked by
        // status and message prefix.
        if (c.shown != nullptr) {
            const CommandRun table = sentrimctl("thresholds");
            EXPECT_TRUE(contains(table.output, c.shown)) << table.output;
        }
    }
    // 3000 and 2000 rpm are stored as the raw limits 80 and 120.
    EXPECT_TRUE(contains(command("firmware parameters get fan0.first"), "00000050"));
    // The parameter is looked for as hexadecimal: 0x50 is 80 and 0x78 is 120. The larger raw limit
    // belongs to the slower speed. The refused "fan 0 900 2000" came after the accepted change, so
    // the first value also shows that the refusal did not overwrite it.
    EXPECT_TRUE(contains(command("firmware parameters get fan0.second"), "00000078"));
}

// With --json a setter prints what the firmware holds after the change as one JSON object, and
// nothing when the change was refused; --json may stand before the subcommand as well.
TEST_F(SentrimctlFirmware, SettersSayWhatTheyChangedInJson) {
    struct Case {
        const char* arguments;
        int status;
        // Compared when the status is 0; the empty strings of the refused rows are placeholders.
        const char* printed;
    };
    // Order matters for the watchdog: "1 30" has to come before "0", whose answer still reports 30
    // seconds. The fan row shows speeds that differ from those typed, and they fit 240000 / (raw +
    // 1) rounded up: 3000 rpm becomes raw 80 and reads 2963, 2000 rpm becomes raw 120 and reads
    // 1984. The slower one is the alarm limit.
    const Case cases[] = {
        {"set-threshold --json temperature CPU 70", 0,
         R"({"kind":"temperature","sensor":"CPU","celsius":70})"},
        {"set-threshold --json temperature MB off", 0,
         R"({"kind":"temperature","sensor":"MB","celsius":null})"},
        {"set-threshold --json fan 0 3000 2000", 0,
         R"({"kind":"fan","fan":0,"name":"CPU","unit":"rpm","enabled":true,"alarm_below":1984,)"
         R"("no_alarm":2963,"first":2963,"second":1984})"},
        {"set-threshold --json voltage 5V off", 0,
         R"({"kind":"voltage","rail":"5V","unit":"mV","enabled":false})"},
        {"set-threshold --json fan 0 900 2000", 2, ""},
        {"watchdog --json 1 30", 0, R"({"watchdog":{"mode":1,"seconds":30}})"},
        {"watchdog --json 0", 0, R"({"watchdog":{"mode":0,"seconds":30}})"},
        {"watchdog --json 1 2", 2, ""},
        {"params --json 4 9", 0, R"({"parameter":4,"value":9})"},
        {"--json params 1 4294967295", 0, R"({"parameter":1,"value":4294967295})"},
        {"--json set-threshold temperature CPU 71", 0,
         R"({"kind":"temperature","sensor":"CPU","celsius":71})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = sentrimctl(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.status == 0) {
            // The whole output is compared, so the order of the keys, the lack of spaces and the
            // single newline at the end are fixed too.
            EXPECT_EQ(run.output, std::string(c.printed) + "\n");
        } else {
            // A refusal still prints its error message into the same output, so the check is that
            // no JSON object was started, not that the output is empty.
            EXPECT_FALSE(contains(run.output, "{")) << run.output;
        }
    }
}

// Every value typed is checked before anything reaches the board: a refusal is a usage error
// (status 2) in the tool's words, and the firmware keeps what it had.
TEST_F(SentrimctlFirmware, TypedValuesAreCheckedAndARefusalStoresNothing) {
    // The state before the refusals, kept as whole texts and compared again after the last case.
    const CommandRun before = sentrimctl("info --json");
    ASSERT_EQ(before.status, 0) << before.output;
    const CommandRun limitsBefore = sentrimctl("thresholds --json");
    struct Case {
        const char* arguments;
        const char* said;
    };
    // Several values start with a minus sign. They have to reach the value check and be named in
    // the message, not be taken for unknown options; the rail -12V is even a valid name. Its
    // message ends right after the range, without the "or 0 for no limit" that the 12V and fan
    // messages carry. The upper end also depends on the command: 65535 for the power-on mode,
    // 2147483647 for the watchdog time.
    const Case cases[] = {
        {"watchdog -1", "MODE: takes a whole number from 0 to 4294967295, not '-1'"},
        {"watchdog 2 -30", "SECONDS: takes a whole number from 0 to 4294967295, not '-30'"},
        {"params 2 -7", "VALUE: takes a whole number from 0 to 4294967295, not '-7'"},
        {"watchdog 0 90", "mode 0 turns the watchdog off and keeps the time it has"},
        {"watchdog 2", "mode 2 needs its SECONDS"},
        {"watchdog 2 99999999999", "SECONDS: takes a whole number from 0 to 4294967295"},
        {"watchdog 1 2", "mode 1 needs 3 seconds or more"},
        {"params 3 77", "SELECTOR: takes 1, 2 or 4, not '3'"},
        {"params 2 0x10", "VALUE: takes a whole number"},
        {"set-threshold temperature CPU 128", "a whole number from 0 to 127, or off"},
        {"set-threshold fan 0 900 2000",
         "cannot keep the limit 900 rpm of CPU (fan 0): it keeps 938 to 240000 rpm, or 0 for no "
         "limit"},
        {"set-threshold voltage 12V 14000 12000",
         "cannot keep the limit 14000 mV of 12V: it keeps 54 to 13688 mV, or 0 for no limit"},
        {"set-threshold voltage -12V -12000 -13000",
         "cannot keep the limit -12000 mV of -12V: it keeps -64189 to -18491 mV\n"},
        {"set-threshold pressure 1 2", "KIND: takes voltage, fan or temperature, not 'pressure'"},
        {"power-on set 70000", "MODE: takes a whole number from 0 to 65535, not '70000'"},
        {"watchdog-time 99999999999", "SECONDS: takes a whole number from 0 to 2147483647"},
        {"--watch thresholds", "--watch repeats the readings and goes with no subcommand"},
        {"thresholds --watch", "unexpected argument: --watch"},
        {"watchdog", "MODE is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = sentrimctl(c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_TRUE(contains(run.output, c.said)) << run.output;
        // Pieces of the argument parser's own wording. Finding one means that a value was rejected
        // by the parser before the tool could phrase the refusal itself.
        for (const char* parserText : {"Could not convert", "FAILED", "not in range", "Check "}) {
            EXPECT_FALSE(contains(run.output, parserText)) << run.output;
        }
    }
    // Comparing once after all the cases is enough to catch a stored value, but the failure does
    // not tell which case stored it.
    EXPECT_EQ(sentrimctl("info --json").output, before.output);
    EXPECT_EQ(sentrimctl("thresholds --json").output, limitsBefore.output);
}

// A change prints what the firmware holds afterwards, in the same lines `info` and `thresholds`
// show.
TEST_F(SentrimctlFirmware, SettersPrintWhatTheFirmwareHolds) {
    struct Case {
        const char* arguments;
        const char* printed;
    };
    // A heading directly followed by the changed row also proves that the rows before it are left
    // out: MB comes right after the heading although CPU stands first in the full table. "watchdog
    // 2 30" must precede "watchdog 0", which reports the 30 s as kept; a fresh board would say 60
    // s. The 12V limits 11000 and 13000 mV come back as 10962 and 13047 mV, the values the
    // firmware can hold, both slightly outside the range typed.
    const Case cases[] = {
        {"watchdog 2 30", "Watchdog      mode 2, 30 s\n"},
        {"watchdog 0", "Watchdog      off (mode 0; time 30 s kept)\n"},
        {"params 2 77", "Parameter 2   77\n"},
        {"set-threshold temperature MB off",
         "Temperatures        alarm above\n  MB                 off\n"},
        {"set-threshold temperature CPU 70",
         "Temperatures        alarm above\n  CPU                70 C\n"},
        {"set-threshold fan 0 3000 2000",
         "Fans                check  alarm below   no alarm\n"
         "  CPU (fan 0)        on     1984 rpm      2963 rpm\n"},
        {"set-threshold voltage 12V 11000 13000",
         "Voltages            check  lower         upper\n"
         "  12V                on     10962 mV      13047 mV\n"},
        {"set-threshold voltage 5V off", "  5V                 off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = sentrimctl(c.arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(contains(run.output, c.printed)) << run.output;
    }
    // A separate run reads the parameter back, so the 77 printed by the setter was not just an
    // echo of its argument.
    EXPECT_TRUE(contains(sentrimctl("info").output, "  2: 77  ")) << "stored";
}

TEST_F(SentrimctlFirmware, InfoAndTheSettingsItShows) {
    const CommandRun info = sentrimctl("info");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_TRUE(contains(info.output, "version 1.05A, dated 2026-06-15")) << info.output;
    EXPECT_TRUE(contains(info.output, "Watchdog      off (mode 0; time 60 s kept)")) << info.output;

    // Mode 1 needs at least 3 seconds, so 2 is refused and 30 is taken. The JSON below must show
    // the accepted values.
    EXPECT_EQ(sentrimctl("watchdog 1 2").status, 2);
    EXPECT_EQ(sentrimctl("watchdog 1 30").status, 0);
    EXPECT_EQ(sentrimctl("params 2 77").status, 0);
    EXPECT_EQ(sentrimctl("params 3 77").status, 2);
    const CommandRun json = sentrimctl("info --json");
    ASSERT_EQ(json.status, 0) << json.output;
    const nlohmann::json object = nlohmann::json::parse(json.output);
    EXPECT_EQ(object["firmware_version"], "1.05A");
    EXPECT_EQ(object["watchdog"]["mode"], 1);
    EXPECT_EQ(object["watchdog"]["seconds"], 30);
    // The parameters are an object keyed by the selector as a string, not an array: "2" is a name
    // here, not a position.
    EXPECT_EQ(object["parameters"]["2"], 77);
}

TEST_F(SentrimctlFirmware, LogFromFlashFromAnImageAndErased) {
    // Nothing has been done to the board yet, so these records come with the simulator's initial
    // flash.
    const CommandRun log = sentrimctl("log");
    ASSERT_EQ(log.status, 0) << log.output;
    EXPECT_TRUE(contains(log.output, "fan 2 (CASE FAN) below limit")) << log.output;
    EXPECT_TRUE(contains(log.output, "processor temperature above limit")) << log.output;

    // The image has to be saved before the erase below. Afterwards the board's own log is empty,
    // so a record shown by "log --image" can only have come from the file.
    const std::string image = sim.root() + "/firmware.img";
    const CommandRun written =
        sentrim::testing::runCommand(BOARDSIMCTL_PATH, "firmware image " + image);
    ASSERT_EQ(written.status, 0) << written.output;
    command("firmware flash erase 11");
    EXPECT_EQ(sentrimctl("log").output, "The error log is empty.\n");
    const CommandRun fromImage = sentrimctl("log --json --image " + image);
    ASSERT_EQ(fromImage.status, 0) << fromImage.output;
    EXPECT_TRUE(contains(fromImage.output, "\"text\":\"fan 2 (CASE FAN) below limit"))
        << fromImage.output;
    // A file that is no firmware image is refused, never read as an empty log.
    struct Refused {
        // A std::string, since most of the paths are put together at run time; a plain pointer
        // into such a temporary would dangle.
        std::string file;
        const char* said;
    };
    const std::string shortFile = sim.root() + "/short.img";
    // Relies on the shell for the redirection. 131071 bytes is one less than 128 KiB, so the size
    // check is tested right at its edge with otherwise genuine content.
    ASSERT_EQ(sentrim::testing::runCommand("head", "-c 131071 " + image + " > " + shortFile).status,
              0);
    const Refused refused[] = {
        {sim.root() + "/missing.img", "No such file or directory"},
        {sim.root(), "not a file"},
        {shortFile, "is not a firmware image: it has 131071 bytes"},
        {"/etc/passwd", "/etc/passwd is not a firmware image"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.file);
        const CommandRun run = sentrimctl("log --image " + r.file);
        // Status 1 and not 2: the command line is well formed, and it is the file that fails.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, r.said)) << run.output;
        EXPECT_FALSE(contains(run.output, "empty")) << run.output;
    }
}

// A limit set below the processor's reading makes the firmware raise one event, which `events`
// prints, and log one record, which `log` shows.
TEST_F(SentrimctlFirmware, ThresholdCrossedShowsAsEventAndLogRecord) {
    sentrim::testing::RunningProgram events(SENTRIMCTL_PATH, {"events"});
    // An unrelated event goes first. Once it has been read, the program is known to be running and
    // receiving, so a missing temperature event later cannot be blamed on a slow start.
    command("event raise bus 0x00080000");
    ASSERT_FALSE(events.readUntil("bus error").empty());

    ASSERT_EQ(sentrimctl("set-threshold temperature CPU 30").status, 0);
    // Moves the board's clock on by 2000 ms, so the test need not wait that long for the firmware
    // to notice the crossing. The processor reads 40 C, as the log line below shows, which is
    // above the new limit of 30 C.
    command("clock step 2000");
    const std::vector<std::string> lines = events.readUntil("processor temperature above limit");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(events.stop(), 0);

    const CommandRun log = sentrimctl("log");
    EXPECT_TRUE(contains(log.output, "processor temperature above limit: 40 C (limit 30 C)"))
        << log.output;
}

// A latched processor-hot flag (bit 0 of extended CMOS 0x85) is cleared without the desktop,
// as the monitor's lamp clears it; the other bits of the byte stay.
TEST_F(SentrimctlFirmware, ClearHotClearsALatchedProcessorHotFlag) {
    struct Case {
        const char* cmos;  // 0x85 before
        const char* arguments;
        const char* printed;
        const char* after;
    };
    // Each row sets the byte itself, so the rows do not depend on each other. 0x41 has bits 0 and
    // 6 set, and clearing bit 0 must leave 0x40; the second row must leave 0x40 untouched. The
    // expected bytes end in a newline because command() adds one to each line.
    const Case cases[] = {
        {"0x41", "clear-hot", "The processor-hot flag was set and is cleared.\n", "0x40\n"},
        {"0x40", "clear-hot", "The processor-hot flag was not set.\n", "0x40\n"},
        {"0x01", "clear-hot --json", "{\"was_set\":true,\"set_now\":false}\n", "0x0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments + std::string(" with ") + c.cmos);
        command(std::string("cmos set 0x85 ") + c.cmos);
        const CommandRun run = sentrimctl(c.arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, c.printed);
        EXPECT_EQ(command("cmos get 0x85"), c.after);
    }
    // The firmware latches the flag when the processor passes its limit; the thermal state
    // reads 0 again once it is cleared.
    ASSERT_EQ(sentrimctl("set-threshold temperature CPU 30").status, 0);
    // From here on the flag is set by the firmware itself and not by writing the CMOS byte, which
    // ties clear-hot to the real cause. Without a subcommand the tool prints its readings,
    // including the thermal state.
    command("clock step 2000");
    EXPECT_TRUE(contains(sentrimctl("").output, "(processor hot)"));
    EXPECT_EQ(sentrimctl("clear-hot").output, "The processor-hot flag was set and is cleared.\n");
    EXPECT_TRUE(contains(sentrimctl("").output, "thermal state 0 (normal)"));
    // A board that does not answer is not taken for a clear flag.
    command("driver absent");
    // A failed read must end in status 1. Reporting "not set" here would hide a hot processor
    // behind a missing driver.
    const CommandRun absent = sentrimctl("clear-hot");
    EXPECT_EQ(absent.status, 1) << absent.output;
    EXPECT_FALSE(contains(absent.output, "not set")) << absent.output;
}

// An event keeps the time the board raised it at: one that waited in the driver while nobody
// listened is printed with that time, not with the time it was delivered, as text and as JSON.
TEST_F(SentrimctlFirmware, EventsShowTheTimeTheBoardRaisedThem) {
    // Reads the answer "time <milliseconds>" and gives whole seconds: "time 86400123" becomes
    // 86400. The number starts after the five characters of "time ", and stoll stops at the
    // newline. An answer in another form gives 0.
    const auto boardSeconds = [&] {
        const std::string shown = command("clock show");
        return shown.rfind("time ", 0) == 0 ? std::stoll(shown.substr(5)) / 1000 : 0LL;
    };
    // Formats a moment the way the tool prints it, in local time, so both sides are compared as
    // text. The 19 characters and the terminating zero fit well within the buffer.
    const auto localText = [](long long seconds) {
        const auto when = static_cast<std::time_t>(seconds);
        std::tm local{};
        localtime_r(&when, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return std::string(text);
    };
    // The board a day ahead of the machine, so that a time taken at delivery shows another day.
    command("clock step 86400000");
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        // The board's clock keeps running, so the exact second of the event is unknown. Reading
        // the clock on both sides of the raise gives the range it must lie in.
        const long long before = boardSeconds();
        command("event raise bus 0x00080000");
        const long long after = boardSeconds();
        // The event is raised before any listener exists, and the board's clock then moves on a
        // minute. A time taken at delivery, even from the board's clock, would therefore fall
        // outside the range.
        command("clock step 60000");
        std::vector<std::string> arguments = {"events"};
        if (json) {
            arguments.push_back("--json");
        }
        sentrim::testing::RunningProgram events(SENTRIMCTL_PATH, arguments);
        const std::vector<std::string> lines = events.readUntil("bus error");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(events.stop(), 0);
        std::string when;
        if (json) {
            // readUntil ends with the line that matched, so the last line is the bus error event,
            // whatever was printed before it.
            const nlohmann::json object = nlohmann::json::parse(lines.back());
            when = object["time"];
            EXPECT_EQ(object["time_source"], "board") << lines.back();
        } else {
            // The text line starts with the time, and "YYYY-MM-DD hh:mm:ss" is 19 characters long.
            when = lines.back().substr(0, 19);
            EXPECT_FALSE(contains(lines.back(), "(received)")) << lines.back();
        }
        bool raisedThen = false;
        // Both ends count: with readings of 100 and 101, either second is accepted. If the clock
        // did not tick between the readings, exactly one second is tried.
        for (long long second = before; second <= after; ++second) {
            raisedThen = raisedThen || when == localText(second);
        }
        EXPECT_TRUE(raisedThen) << lines.back() << " is not the board's time " << before;
    }
}

}  // namespace
