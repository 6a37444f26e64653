#include "readings_command.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "api_sensor_source.h"
#include "board_clock.h"
#include "board_failure_text.h"
#include "board_readings.h"
#include "board_report.h"
#include "board_session.h"
#include "disk_list.h"
#include "kbio_api.h"
#include "local_panel_source.h"
#include "sentrim/platform/root.h"

namespace sentrim::tools {

namespace {

std::string utcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool boardAnswers(BoardIdentity& board) {
    if (remoteBoard()) {
        return true;  // a reading that fails over the session shows as failed
    }
    uint32_t version[2] = {0, 0};
    if (KBIO_GetVersion(version) != 1) {
        return false;
    }
    board.driverVersion = version[0];
    board.libraryVersion = version[1];
    return true;
}

// Whether any reading of the set was read, disks included.
bool anyRead(const readings::BoardReadings& readings) {
    bool read =
        readings.cpuCelsius || readings.mbCelsius || readings.cpuFanRpm || readings.caseFanRpm;
    for (const std::optional<int32_t>& millivolts : readings.millivolts) {
        read = read || millivolts.has_value();
    }
    for (const readings::DiskTemperature& disk : readings.disks) {
        read = read || disk.celsius.has_value();
    }
    return read;
}

std::vector<int32_t> drivesOf(const std::vector<readings::DiskReading>& disks) {
    std::vector<int32_t> drives;
    for (size_t i = 0; i < disks.size(); ++i) {
        drives.push_back(static_cast<int32_t>(i));
    }
    return drives;
}

}  // namespace

int runReadings(const ReadingsOptions& options) {
    BoardIdentity board;
    board.root = platform::rootDirectory();
    const std::string driverPath = platform::devicePath("KBIODD");
    errno = 0;
    if (!boardAnswers(board)) {
        const std::string why = programs::boardFailureText(errno, board.root, driverPath);
        std::fprintf(stderr, "sentrimctl: cannot reach the board: %s\n", why.c_str());
        return 1;
    }

    // The disks are listed once, as the monitor does at its start, and again when the board
    // answers after it did not. A remote board's disks and clock are read only through its
    // driver, which a session does not reach.
    board.remote = remoteBoardName();
    const auto listDisks = [] {
        return remoteBoard() ? std::vector<readings::DiskReading>{} : readings::enumerateDisks();
    };
    std::vector<readings::DiskReading> disks = listDisks();
    // A remote board is read through its session; the local one reads its panel together.
    readings::ApiSensorSource remoteSource(boardSession());
    LocalPanelSource localSource;
    readings::SensorSource& source =
        remoteBoard() ? static_cast<readings::SensorSource&>(remoteSource) : localSource;
    int32_t thermalState = 0;
    bool reachable = true;
    bool nothingRead = false;
    for (bool first = true;; first = false) {
        if (!first) {
            const bool answers = boardAnswers(board);
            if (answers && !reachable) {
                disks = listDisks();
            }
            reachable = answers;
        }
        std::string text;
        if (reachable) {
            if (!remoteBoard()) {
                board.boardClock = readBoardClock();
                localSource.readPanel();
            }
            const readings::BoardReadings readings =
                readings::readBoard(source, thermalState, drivesOf(disks));
            thermalState = readings.thermalState;
            nothingRead = !anyRead(readings);
            for (const readings::DiskTemperature& disk : readings.disks) {
                disks[static_cast<size_t>(disk.drive)].celsius = disk.celsius;
            }
            text = options.json ? formatJson(board, readings, disks, utcTimestamp())
                                : formatReport(board, readings, disks);
        } else {
            text = options.json ? formatUnreachableJson(utcTimestamp())
                                : formatUnreachable(board, driverPath);
        }
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        if (!options.watchSeconds) {
            // A remote board is not asked first whether it answers: a server that gave no
            // reading at all is a failure, not a board whose every sensor failed.
            if (remoteBoard() && nothingRead) {
                return readFailed("the board's readings from " + remoteBoardName(), errno);
            }
            return 0;
        }
        if (!options.json && reachable) {
            std::fputs("\n", stdout);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(*options.watchSeconds));
    }
}

}  // namespace sentrim::tools
