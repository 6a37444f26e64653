#include "subcommand.h"

#include <cstdio>

namespace sentrim::tools {

void printJsonLine(const nlohmann::ordered_json& object) {
    const std::string text =
        object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

int commandFailed(const std::string& message) {
    std::fprintf(stderr, "sentrimctl: %s\n", message.c_str());
    return 1;
}

int commandMisused(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "sentrimctl: %s: %s\n", command.c_str(), message.c_str());
    return 2;
}

}  // namespace sentrim::tools
