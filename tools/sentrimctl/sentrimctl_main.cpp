// sentrimctl: prints the board's readings, as the monitor shows them, on a terminal or for scripts.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api_sensor_source.h"
#include "board_readings.h"
#include "board_report.h"
#include "disk_readings.h"
#include "kbio_api.h"
#include "sentrim/platform/root.h"

namespace {

constexpr const char* kUsage =
    "usage: sentrimctl [--watch [SECONDS]] [--json]\n"
    "\n"
    "Prints every reading of the local board: the processor (CPU) and main-board (MB)\n"
    "temperatures with the processor's thermal state, the CPU and CASE FAN speeds, and the\n"
    "12V, -12V, 5V, 3.3V, CPU CORE, STANDBY and Li.BATTERY rails, and the disks found at start\n"
    "(HDD0, HDD1, ...) with their model and SMART temperature. A reading that fails shows ---.\n"
    "\n"
    "  --watch SECONDS   read again every SECONDS seconds (at least 0.1) until interrupted;\n"
    "                    while the board does not answer, say so and keep trying\n"
    "  --watch           the same, every second\n"
    "  --json            print one JSON object per reading set, one per line (null = failed)\n"
    "  --help            show this text\n"
    "\n"
    "The board is found through $SENTRIM_ROOT (default /run/sentrim). Exit status: 0 when the\n"
    "board was read, 1 when its driver cannot be reached at start, 2 for a usage error.\n";

constexpr double kDefaultWatchSeconds = 1.0;
constexpr double kShortestWatchSeconds = 0.1;
constexpr double kLongestWatchSeconds = 86400.0;

int bcd(int value, bool binary) {
    return binary ? value : (value >> 4) * 10 + (value & 15);
}

// The board's real-time clock, read from CMOS once no update is in progress.
std::optional<std::string> boardClock() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int32_t statusA = KBIO_DumpCmosData(0x0A);
        if (statusA < 0) {
            return std::nullopt;
        }
        if ((statusA & 0x80) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const bool binary = (KBIO_DumpCmosData(0x0B) & 0x04) != 0;
        const bool hours24 = (KBIO_DumpCmosData(0x0B) & 0x02) != 0;
        int hour = KBIO_DumpCmosData(0x04) & 0xFF;
        const bool pm = !hours24 && (hour & 0x80) != 0;
        hour = bcd(hour & 0x7F, binary);
        if (!hours24) {
            hour = hour % 12 + (pm ? 12 : 0);
        }
        char text[32];
        std::snprintf(text, sizeof text, "%02d%02d-%02d-%02d %02d:%02d:%02d",
                      bcd(KBIO_DumpCmosData(0x32) & 0xFF, binary),
                      bcd(KBIO_DumpCmosData(0x09) & 0xFF, binary),
                      bcd(KBIO_DumpCmosData(0x08) & 0xFF, binary),
                      bcd(KBIO_DumpCmosData(0x07) & 0xFF, binary), hour,
                      bcd(KBIO_DumpCmosData(0x02) & 0xFF, binary),
                      bcd(KBIO_DumpCmosData(0x00) & 0xFF, binary));
        return std::string(text);
    }
    return std::nullopt;
}

std::string utcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The value of --watch: seconds, possibly with a fraction. Empty when `text` is not one in range.
std::optional<double> watchInterval(const char* text) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds < kShortestWatchSeconds ||
        seconds > kLongestWatchSeconds) {
        return std::nullopt;
    }
    return seconds;
}

bool boardAnswers(sentrim::tools::BoardIdentity& board) {
    uint32_t version[2] = {0, 0};
    if (KBIO_GetVersion(version) != 1) {
        return false;
    }
    board.driverVersion = version[0];
    board.libraryVersion = version[1];
    return true;
}

std::vector<int32_t> drivesOf(const std::vector<sentrim::tools::DiskReading>& disks) {
    std::vector<int32_t> drives;
    for (size_t i = 0; i < disks.size(); ++i) {
        drives.push_back(static_cast<int32_t>(i));
    }
    return drives;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<double> watchSeconds;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--json") {
            json = true;
        } else if (arg == "--watch" || arg.starts_with("--watch=")) {
            const bool attached = arg.size() > std::strlen("--watch");
            const bool separate = !attached && i + 1 < argc && argv[i + 1][0] != '-';
            if (!attached && !separate) {
                watchSeconds = kDefaultWatchSeconds;
                continue;
            }
            watchSeconds = watchInterval(attached ? argv[i] + std::strlen("--watch=") : argv[++i]);
            if (!watchSeconds) {
                std::fprintf(stderr, "sentrimctl: --watch takes 0.1 to 86400 seconds\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "sentrimctl: unknown argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }

    sentrim::tools::BoardIdentity board;
    board.root = sentrim::platform::rootDirectory();
    const std::string driverPath = sentrim::platform::devicePath("KBIODD");
    if (!boardAnswers(board)) {
        std::fprintf(stderr,
                     "sentrimctl: cannot reach the board: its driver at %s does not answer "
                     "(is boardsim running?)\n",
                     driverPath.c_str());
        return 1;
    }

    // The disks are listed once, as the monitor does at its start, and again when the board
    // answers after it did not.
    std::vector<sentrim::tools::DiskReading> disks = sentrim::tools::enumerateDisks();
    sentrim::readings::ApiSensorSource source;
    int32_t thermalState = 0;
    bool reachable = true;
    for (bool first = true;; first = false) {
        if (!first) {
            const bool answers = boardAnswers(board);
            if (answers && !reachable) {
                disks = sentrim::tools::enumerateDisks();
            }
            reachable = answers;
        }
        std::string text;
        if (reachable) {
            board.boardClock = boardClock();
            const sentrim::readings::BoardReadings readings =
                sentrim::readings::readBoard(source, thermalState, drivesOf(disks));
            thermalState = readings.thermalState;
            for (const sentrim::readings::DiskTemperature& disk : readings.disks) {
                disks[static_cast<size_t>(disk.drive)].celsius = disk.celsius;
            }
            text = json ? sentrim::tools::formatJson(board, readings, disks, utcTimestamp())
                        : sentrim::tools::formatReport(board, readings, disks);
        } else {
            text = json ? sentrim::tools::formatUnreachableJson(utcTimestamp())
                        : sentrim::tools::formatUnreachable(board, driverPath);
        }
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        if (!watchSeconds) {
            return 0;
        }
        if (!json && reachable) {
            std::fputs("\n", stdout);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(*watchSeconds));
    }
}
