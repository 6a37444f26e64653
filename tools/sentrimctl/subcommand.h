// How sentrimctl's subcommands plug into its command line: each module adds its subcommands to
// the parser, and the one the user chose leaves behind the action main runs after parsing.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace sentrim::tools {

// What main runs once the arguments are read; its result is the exit status.
using CommandAction = std::function<int()>;

// Adds `--json` to a subcommand.
inline CLI::Option* addJsonFlag(CLI::App& command, bool& json) {
    return command.add_flag("--json", json, "print one JSON object per line, for scripts");
}

// One JSON object on a line of its own.
void printJsonLine(const nlohmann::ordered_json& object);

// Says on standard error why a command failed; returns the exit status 1.
int commandFailed(const std::string& message);

// Says on standard error why a command's arguments cannot be used; returns the exit status 2.
int commandMisused(const std::string& command, const std::string& message);

}  // namespace sentrim::tools
