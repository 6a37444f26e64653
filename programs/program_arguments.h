// Reading a program's command line with CLI11, the same way in every program of the project: help
// that was asked for goes to standard output with exit status 0, and a command line the program
// cannot take is told on standard error with exit status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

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

// Parses the arguments into `app`. Returns the status the program exits with when it ends here:
// 0 after printing the help asked for, kUsageErrorStatus after reporting a usage error with
// `hint`. Returns nothing when the program goes on.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv,
                                           const char* hint = kUsageHint) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        return reportUsageError(app, error.what(), hint);
    }
    return std::nullopt;
}

}  // namespace sentrim::programs
