// Reading a program's command line with CLI11, the same way in every program of the project: help
// and the version that were asked for go to standard output with exit status 0, and a command
// line the program cannot take is told on standard error, in the project's words, with exit
// status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "usage_error_text.h"

namespace sentrim::programs {

// The exit status of a command line the program cannot take.
inline constexpr int kUsageErrorStatus = 2;

// What a usage error tells the user to do next.
inline constexpr const char* kUsageHint = "Run with --help for more information.";

// Tells on standard error what is wrong with the command line, as "NAME: what" followed by
// `hint`, and returns kUsageErrorStatus.
inline int reportUsageError(const CLI::App& app, const std::string& what,
                            const char* hint = kUsageHint) {
    std::fprintf(stderr, "%s: %s\n%s\n", app.get_name().c_str(), what.c_str(), hint);
    return kUsageErrorStatus;
}

// The project's version, which every program gives for --version.
#ifndef SENTRIM_VERSION
#error "SENTRIM_VERSION must name the project's version (sentrim_use_program_libraries sets it)"
#endif
inline constexpr const char* kProjectVersion = SENTRIM_VERSION;

// Parses the arguments into `app`, which takes --version ("NAME VERSION") too. Returns the
// status the program exits with when it ends here: 0 after printing the help or version asked for,
// kUsageErrorStatus after reporting a usage error with `hint`. Returns nothing when the program
// goes on.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv,
                                           const char* hint = kUsageHint) {
    if (app.get_option_no_throw("--version") == nullptr) {
        app.set_version_flag("--version", app.get_name() + " " + kProjectVersion,
                             "print the program's version and exit");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        return reportUsageError(app, usageErrorText(error), hint);
    }
    return std::nullopt;
}

}  // namespace sentrim::programs
