/*
 * Sorts the command line in one pass into the options of this program and the arguments left for
 * Qt, then checks the collected values. A help or version request ends the pass at once, so
 * mistakes after it go unreported, while a repeated option or missing value before it wins. Host
 * and port are judged only after the pass, so they may come in either order.
 */
#include "board_arguments.h"

#include <cctype>

#include "argument_checks.h"

namespace sentrim::app {

namespace {

// A host as the session looks it up: a dotted IPv4 address or a name of letters, digits, dots,
// hyphens and underscores.
bool hostNameValid(const std::string& host) {
    if (host.empty() || host.size() > 253 || host.front() == '-') {
        return false;
    }
    for (const char c : host) {
        // The cast matters because isalnum is undefined for negative values other than EOF, which
        // non-ASCII bytes give where char is signed.
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

BoardArguments usageError(std::string problem) {
    BoardArguments result;
    result.outcome = BoardArguments::Outcome::kUsageError;
    result.problem = std::move(problem);
    return result;
}

}  // namespace

BoardArguments parseBoardArguments(const std::vector<std::string>& arguments) {
    BoardArguments result;
    std::optional<std::string> host;
    std::optional<std::string> port;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (i == 0) {
            result.remaining.push_back(argument);
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            result.outcome = BoardArguments::Outcome::kHelp;
            return result;
        }
        if (argument == "--version") {
            result.outcome = BoardArguments::Outcome::kVersion;
            return result;
        }
        std::optional<std::string>* option = nullptr;
        std::string name;
        for (const char* known : {"--host", "--port"}) {
            // The "=" keeps longer words apart: "--hostname" matches neither form and goes to Qt.
            const std::string prefix = std::string(known) + "=";
            if (argument == known || argument.rfind(prefix, 0) == 0) {
                option = std::string(known) == "--host" ? &host : &port;
                name = known;
            }
        }
        if (option == nullptr) {
            result.remaining.push_back(argument);
            continue;
        }
        // An empty value, as from "--host=", also counts as given.
        if (option->has_value()) {
            return usageError(name + " is given twice");
        }
        if (argument == name) {
            // The next argument is taken whatever it looks like: "--host --port 80" makes "--port"
            // the host, which is later refused for its leading hyphen.
            if (i + 1 == arguments.size()) {
                return usageError(name + " needs a value");
            }
            *option = arguments[++i];
        } else {
            *option = argument.substr(name.size() + 1);
        }
    }
    if (port && !host) {
        return usageError("--port needs --host: the local board has no port");
    }
    if (!host) {
        return result;
    }
    if (!hostNameValid(*host)) {
        return usageError("--host " + *host +
                          ": not a host name or IPv4 address (letters, digits, '.', '-', '_')");
    }
    BoardAddress address{*host, kDefaultServerPort};
    if (port) {
        const std::optional<int64_t> number = programs::wholeNumberIn(*port, 1, 65535);
        if (!number) {
            return usageError("--port " + *port + ": not a TCP port (1 to 65535)");
        }
        // The range check above makes this narrowing lossless.
        address.port = static_cast<uint16_t>(*number);
    }
    result.remoteBoard = std::move(address);
    return result;
}

}  // namespace sentrim::app
