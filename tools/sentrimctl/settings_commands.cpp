#include "settings_commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "board_session.h"
#include "firmware_identity.h"
#include "sentrim/platform/byte_order.h"
#include "snt_api.h"

namespace sentrim::tools {

namespace {

using Json = nlohmann::ordered_json;

uint32_t word(const SystemInfoRecord& record, size_t offset) {
    return platform::loadLe32(record.bytes + offset);
}

int showInfo(bool json) {
    SystemInfoRecord record{};
    if (SNTGetSystemInfo(&record, boardSession()) != 1) {
        return commandFailed(
            "cannot read the system information: the board's firmware does "
            "not answer");
    }
    const readings::FirmwareIdentity firmware = readings::firmwareIdentity(record);
    const uint32_t mode = word(record, SNT_SIR_WATCHDOG_MODE);
    const uint32_t time = word(record, SNT_SIR_WATCHDOG_TIME);
    const uint32_t parameter1 = word(record, SNT_SIR_BOARD_PARAMETER_1);
    const uint32_t parameter2 = word(record, SNT_SIR_BOARD_PARAMETER_2);
    const uint32_t parameter4 = word(record, SNT_SIR_BOARD_PARAMETER_4);
    if (json) {
        printJsonLine({{"firmware_date", firmware.date},
                       {"firmware_version", firmware.version},
                       {"watchdog", {{"mode", mode}, {"seconds", time}}},
                       {"parameters", {{"1", parameter1}, {"2", parameter2}, {"4", parameter4}}},
                       {"system_words",
                        {word(record, SNT_SIR_SYSTEM_WORD_1), word(record, SNT_SIR_SYSTEM_WORD_2),
                         word(record, SNT_SIR_SYSTEM_WORD_3)}}});
        return 0;
    }
    std::printf("Firmware      version %s, dated %s\n", firmware.version.c_str(),
                firmware.date.c_str());
    if (mode == 0) {
        std::printf("Watchdog      off (mode 0; time %u s kept)\n", time);
    } else {
        std::printf("Watchdog      mode %u, %u s\n", mode, time);
    }
    std::printf("Parameters    1: %u  2: %u  4: %u\n", parameter1, parameter2, parameter4);
    return 0;
}

struct WatchdogRequest {
    int32_t mode = 0;
    int32_t seconds = 0;
    bool json = false;
};

int setWatchdog(const WatchdogRequest& request) {
    if (SNTSetWatchdogTimer(request.mode, request.seconds, boardSession()) != 1) {
        return commandFailed(request.mode == 1 && request.seconds < 3
                                 ? "the watchdog was refused: mode 1 needs 3 seconds or more"
                                 : "the watchdog was not set: the board's firmware did not "
                                   "accept the change");
    }
    if (request.json) {
        // Mode 0 turns the watchdog off and keeps the time it had.
        nlohmann::ordered_json watchdog{{"mode", request.mode}};
        if (request.mode != 0) {
            watchdog["seconds"] = request.seconds;
        }
        printJsonLine({{"watchdog", watchdog}});
    }
    return 0;
}

struct ParameterRequest {
    int32_t selector = 0;
    int32_t value = 0;
    bool json = false;
};

int setParameter(const ParameterRequest& request) {
    if (SNTSetParameters(request.selector, request.value, boardSession()) != 1) {
        return commandFailed(
            "the board parameter was not set: the board's firmware did not "
            "accept the change");
    }
    if (request.json) {
        printJsonLine({{"parameter", request.selector}, {"value", request.value}});
    }
    return 0;
}

}  // namespace

void addSettingsCommands(CLI::App& app, CommandAction& chosen) {
    auto json = std::make_shared<bool>(false);
    CLI::App* info = app.add_subcommand(
        "info",
        "show the system information: firmware date and version, watchdog setting, "
        "board parameters");
    addJsonFlag(*info, *json);
    info->callback([&chosen, json] { chosen = [json] { return showInfo(*json); }; });

    auto watchdog = std::make_shared<WatchdogRequest>();
    CLI::App* setWatchdogCommand =
        app.add_subcommand("watchdog",
                           "set the firmware's watchdog: MODE [SECONDS] (mode 0 turns it off and "
                           "keeps the time; mode 1 needs 3 seconds or more)");
    setWatchdogCommand->add_option("mode", watchdog->mode, "the watchdog mode")->required();
    setWatchdogCommand->add_option("seconds", watchdog->seconds, "the watchdog time");
    addJsonFlag(*setWatchdogCommand, watchdog->json);
    setWatchdogCommand->callback(
        [&chosen, watchdog] { chosen = [watchdog] { return setWatchdog(*watchdog); }; });

    auto parameter = std::make_shared<ParameterRequest>();
    CLI::App* params =
        app.add_subcommand("params", "set a board parameter: SELECTOR (1, 2 or 4) VALUE");
    params->add_option("selector", parameter->selector, "the parameter's selector")
        ->required()
        ->check(CLI::IsMember({1, 2, 4}));
    params->add_option("value", parameter->value, "its new value")->required();
    addJsonFlag(*params, parameter->json);
    params->callback(
        [&chosen, parameter] { chosen = [parameter] { return setParameter(*parameter); }; });
}

}  // namespace sentrim::tools
