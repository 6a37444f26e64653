/*
 * Clears the latched processor-hot flag and reads it before and after, to tell a flag that was
 * never set from one that came back. The driver must answer a version request first, or the
 * command ends without touching the flag. The exit status then depends on the second reading
 * alone.
 */
#include "hot_flag_command.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "board_session.h"
#include "kbio_api.h"
#include "thermal_flag_reset.h"

namespace sentrim::tools {

namespace {

int clearHotFlag(bool json) {
    // The port reads cannot tell an unreachable board from a clear flag: ask the driver first.
    uint32_t version[2] = {0, 0};
    errno = 0;
    if (KBIO_GetVersion(version) != 1) {
        return readFailed("the processor-hot flag", errno);
    }
    // Must come before the reset, which wipes out what it reports.
    const bool wasSet = readings::processorHotFlag();
    readings::resetThermalFlag();
    const bool setNow = readings::processorHotFlag();
    if (json) {
        printJsonLine({{"was_set", wasSet}, {"set_now", setNow}});
    } else if (!wasSet) {
        std::printf("The processor-hot flag was not set.\n");
    } else if (!setNow) {
        std::printf("The processor-hot flag was set and is cleared.\n");
    } else {
        std::printf("The processor-hot flag was cleared and is set again.\n");
    }
    // Checked after the output, so the JSON line is printed on failure too. It also catches a flag
    // that came on only between the two readings, which the text above reports as not set.
    if (setNow) {
        return commandFailed(
            "the processor-hot flag is still set: the board sets it again while the processor "
            "runs hot");
    }
    return 0;
}

}  // namespace

void addHotFlagCommand(CLI::App& app, CommandAction& chosen) {
    auto json = std::make_shared<bool>(false);
    CLI::App* command = app.add_subcommand(
        "clear-hot",
        "clear a latched processor-hot flag, as a click on the monitor's processor-hot lamp does "
        "(the thermal state reads 0 again and the exporter's alert ends); local board only");
    addJsonFlag(*command, *json);
    command->callback([&chosen, json] {
        chosen = localBoardOnly("clear-hot", [json] { return clearHotFlag(*json); });
    });
}

}  // namespace sentrim::tools
