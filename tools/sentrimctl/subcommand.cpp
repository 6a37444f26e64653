/*
 * Remembers where each subcommand keeps its --json variable, so that one call can set them all,
 * and gives the commands one form of output and of failure.
 */
#include "subcommand.h"

#include <cstdio>
#include <vector>

namespace sentrim::tools {

namespace {

std::vector<bool*>& jsonFlags() {
    static std::vector<bool*> flags;
    return flags;
}

}  // namespace

CLI::Option* addJsonFlag(CLI::App& command, bool& json) {
    jsonFlags().push_back(&json);
    return command.add_flag("--json", json, "print one JSON object per line, for scripts");
}

void setEveryJsonFlag() {
    for (bool* json : jsonFlags()) {
        *json = true;
    }
}

void printJsonLine(const nlohmann::ordered_json& object) {
    // Text that is not valid UTF-8 gets replacement characters here; the default handler would
    // throw.
    const std::string text =
        object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
    // A pipe is buffered in blocks, so a script would otherwise get the lines late.
    std::fflush(stdout);
}

int commandFailed(const std::string& message) {
    std::fprintf(stderr, "sentrimctl: %s\n", message.c_str());
    return 1;
}

int commandMisused(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "sentrimctl: %s: %s\n", command.c_str(), message.c_str());
    return kUsageStatus;
}

}  // namespace sentrim::tools
