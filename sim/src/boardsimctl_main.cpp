// boardsimctl: sends one command to a running boardsim and prints its answer.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "control_client.h"
#include "control_commands.h"
#include "firmware_files.h"
#include "program_arguments.h"
#include "sentrim/platform/root.h"

namespace {

constexpr const char* kDescription =
    "Sends COMMAND to the boardsim serving DIR and prints its answer.";

// Shown as the footer of the help text. The exit statuses promised in its last lines have to stay
// in step with what main returns.
constexpr const char* kCommands =
    "Commands (numbers in decimal or 0x hexadecimal):\n"
    "  port get PORT [WIDTH]           port set PORT VALUE\n"
    "  cmos get INDEX                  cmos set INDEX VALUE    (INDEX 0x80-0xFF: extended bank)\n"
    "  pci get BUS DEV FN OFFSET [WIDTH]\n"
    "  pci set BUS DEV FN OFFSET VALUE [WIDTH]\n"
    "  refuse [DEVICE] CODE once|always|off\n"
    "  sensor show                     sensor temp SENSOR CELSIUS\n"
    "  sensor fan DRIVERFAN RPM        sensor volt SELECTOR MILLIVOLTS\n"
    "  sensor raw thermal|fan|volt ID RAW\n"
    "  sensor refuse thermal|fan|volt ID on|off\n"
    "  sensor clear thermal|fan|volt ID\n"
    "  driver absent|present|connections\n"
    "  disk list                       disk add N [MODEL]      disk remove N\n"
    "  disk identify N answer|silent   disk version N answer|refuse\n"
    "  disk temperature N CELSIUS\n"
    "  disk attributes N [ID:CURRENT:WORST:RAW[:FLAGS] ...]   (N: drive 0-5)\n"
    "  clock show                      clock step MILLISECONDS\n"
    "  watchdog show|fire|absent|present   (the DUZI1 watchdog; fire ends stage one now)\n"
    "  event raise SOURCE DETAIL       (SOURCE: a number or fan, rail, temperature, hot,\n"
    "                                   memory, bus)\n"
    "  event show                      event clear\n"
    "  log                             log clear\n"
    "  firmware status FUNCTION STATUS once|always   firmware status FUNCTION off\n"
    "  firmware areas                  firmware log            firmware alarms\n"
    "  firmware flash read BLOCK [FILE]              firmware flash erase BLOCK\n"
    "  firmware flash write BLOCK FILE | BLOCK OFFSET HEX\n"
    "  firmware parameters read [FILE] | fields | get FIELD | set FIELD VALUE\n"
    "  firmware parameters write FILE | OFFSET HEX\n"
    "  firmware image FILE             (boot block at 0, error log at 65536)\n"
    "See sim/README.md for the whole list. Exit status: 0 when the command was done, 1 when\n"
    "boardsim cannot be reached or refuses the command, 2 for a usage error.";

}  // namespace

// The command line is checked before any connection is made, so a usage error is reported even
// when no boardsim is running. After that the command goes one of two ways: runFirmwareFileCommand
// may take it over, and whatever it leaves is sent to the simulator as a single line.
int main(int argc, char** argv) {
    std::string root = sentrim::platform::rootDirectory();
    CLI::App app{kDescription, "boardsimctl"};
    app.footer(kCommands);
    app.add_option("--root", root,
                   "the directory boardsim serves (default: $SENTRIM_ROOT, else /run/sentrim)")
        ->type_name("DIR");
    // Everything from the first word that is not an option on is the command, passed on as
    // it stands (so "sensor temp 1 -5" keeps its negative number).
    app.prefix_command();
    // A value here means the run is already over, and it is the exit status; an empty optional
    // means carry on.
    if (const std::optional<int> ended = sentrim::programs::parseCommandLine(app, argc, argv)) {
        return *ended;
    }
    const std::vector<std::string> words = app.remaining();
    if (words.empty()) {
        return sentrim::programs::reportUsageError(app, "no COMMAND given");
    }
    // The words are joined with single spaces because the control channel takes one line per
    // command: "sensor", "temp", "1", "-5" become "sensor temp 1 -5". A quoted argument loses its
    // quotes, so the blanks inside it separate words again.
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    sentrim::board::ControlClient client(root);
    // The constructor cannot return a failure, so a failed connection shows up here, before the
    // first command is sent.
    if (!client.connected()) {
        std::fprintf(stderr, "boardsimctl: %s (is boardsim running with --root %s?)\n",
                     client.error().c_str(), root.c_str());
        return 1;
    }
    std::string error;
    // An empty result means the command is not one of the firmware file commands and still has to
    // be sent below. A value means it has been dealt with, successfully or not, so sending the
    // line as well would run it a second time. The joined line is split again so that quoted
    // arguments are seen as the simulator would see them.
    if (const std::optional<int> status = sentrim::board::runFirmwareFileCommand(
            client, sentrim::board::splitWords(line), error)) {
        if (*status != 0) {
            std::fprintf(stderr, "boardsimctl: %s\n", error.c_str());
        }
        return *status;
    }
    // Empty both when the simulator answers with an error and when the connection is lost;
    // client.error() tells which.
    const auto lines = client.command(line);
    if (!lines) {
        std::fprintf(stderr, "boardsimctl: %s\n", client.error().c_str());
        return 1;
    }
    // Answers go to standard output and failures to standard error, so a script can capture the
    // answer alone.
    for (const std::string& out : *lines) {
        std::printf("%s\n", out.c_str());
    }
    return 0;
}
