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

// Adds `--json` to a subcommand. `json` is also set when --json stands before the subcommand
// (setEveryJsonFlag), so it must live until the command has run.
CLI::Option* addJsonFlag(CLI::App& command, bool& json);

// Sets the variable of every subcommand's --json: the user gave --json before the subcommand.
void setEveryJsonFlag();

// One JSON object on a line of its own.
void printJsonLine(const nlohmann::ordered_json& object);

// Says on standard error why a command failed; returns the exit status 1.
int commandFailed(const std::string& message);

// Says on standard error why a command's arguments cannot be used; returns the exit status 2.
int commandMisused(const std::string& command, const std::string& message);

// The exit status of a command line or a value that cannot be used, and of a command that has
// no remote form.
inline constexpr int kUsageStatus = 2;

}  // namespace sentrim::tools
