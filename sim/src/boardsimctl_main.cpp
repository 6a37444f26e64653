// boardsimctl: sends one command to a running boardsim and prints its answer.
#include <cstdio>
#include <string>

#include "control_client.h"
#include "control_commands.h"
#include "firmware_files.h"
#include "sentrim/platform/root.h"

namespace {

constexpr const char* kUsage =
    "usage: boardsimctl [--root DIR] COMMAND...\n"
    "\n"
    "Sends COMMAND to the boardsim serving DIR (default: $SENTRIM_ROOT, else /run/sentrim)\n"
    "and prints its answer. Commands (numbers in decimal or 0x hexadecimal):\n"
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
    "See sim/README.md for the whole list.\n";

}  // namespace

int main(int argc, char** argv) {
    std::string root = sentrim::platform::rootDirectory();
    int first = 1;
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "--root") {
        root = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string line;
    for (int i = first; i < argc; ++i) {
        line += (i > first ? " " : "");
        line += argv[i];
    }
    boardsim::ControlClient client(root);
    if (!client.connected()) {
        std::fprintf(stderr, "boardsimctl: %s (is boardsim running with --root %s?)\n",
                     client.error().c_str(), root.c_str());
        return 1;
    }
    std::string error;
    if (const std::optional<int> status =
            boardsim::runFirmwareFileCommand(client, boardsim::splitWords(line), error)) {
        if (*status != 0) {
            std::fprintf(stderr, "boardsimctl: %s\n", error.c_str());
        }
        return *status;
    }
    const auto lines = client.command(line);
    if (!lines) {
        std::fprintf(stderr, "boardsimctl: %s\n", client.error().c_str());
        return 1;
    }
    for (const std::string& out : *lines) {
        std::printf("%s\n", out.c_str());
    }
    return 0;
}
