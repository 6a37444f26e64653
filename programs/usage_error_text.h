// What a user is told about a command line the program cannot take: CLI11's refusals put in
// the project's words, so the parser's own texts ("Could not convert: …", "Check … FAILED")
// never reach the user.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace sentrim::programs {

namespace usage_detail {

// The part of `text` after `prefix`, or empty when it does not start with it.
inline std::string after(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : std::string();
}

}  // namespace usage_detail

// The text that says what is wrong with the command line.
inline std::string usageErrorText(const CLI::ParseError& error) {
    const std::string text = error.what();
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        // "Could not convert: NAME = VALUE"
        const std::string rest = usage_detail::after(text, "Could not convert: ");
        const size_t equals = rest.find(" = ");
        if (equals != std::string::npos) {
            return rest.substr(0, equals) + ": '" + rest.substr(equals + 3) +
                   "' is not a value it takes";
        }
        return "a value is not one its option takes";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // "The following argument(s) was/were not expected: WORDS"
        const size_t colon = text.find(": ");
        const std::string words = colon == std::string::npos ? "" : text.substr(colon + 2);
        return "unexpected argument" +
               std::string(words.find(' ') == std::string::npos ? "" : "s") + ": " + words;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        // "NAME is required", "A subcommand is required", "Requires at least N subcommands"
        const size_t required = text.find(" is required");
        if (text.rfind("A subcommand", 0) == 0) {
            return "a command is missing";
        }
        if (required != std::string::npos) {
            return text.substr(0, required) + " is missing";
        }
        return "something the command needs is missing";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // "NAME: N required TYPE missing", "NAME: Expected at most N arguments to NAME…"
        const size_t colon = text.find(':');
        return colon == std::string::npos
                   ? "an option has the wrong number of values"
                   : text.substr(0, colon) + " has a missing value or one too many";
    }
    if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
        // "NAME requires OTHER"
        const size_t needs = text.find(" requires ");
        if (needs != std::string::npos) {
            return text.substr(0, needs) + " goes only with " + text.substr(needs + 10);
        }
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        // "NAME excludes OTHER"
        const size_t excludes = text.find(" excludes ");
        if (excludes != std::string::npos) {
            return text.substr(0, excludes) + " does not go with " + text.substr(excludes + 10);
        }
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        // The project's validators word their refusals themselves ("NAME: takes …"); CLI11's
        // own ones are put in the same words where they say what is allowed ("NAME: X not in
        // {A,B}", "NAME: Value X not in range A to B") and replaced where they do not.
        const size_t colon = text.find(": ");
        if (colon == std::string::npos) {
            return "a value is not one its option takes";
        }
        const std::string name = text.substr(0, colon);
        const std::string said = text.substr(colon + 2);
        if (said.rfind("takes ", 0) == 0) {
            return text;
        }
        const size_t notIn = said.find(" not in {");
        if (notIn != std::string::npos && said.back() == '}') {
            std::string choices = said.substr(notIn + 9, said.size() - notIn - 10);
            const size_t last = choices.rfind(',');
            if (last != std::string::npos) {
                choices.replace(last, 1, " or ");
            }
            for (size_t comma = choices.find(','); comma != std::string::npos;
                 comma = choices.find(',', comma + 2)) {
                choices.replace(comma, 1, ", ");
            }
            return name + ": takes " + choices + ", not '" + said.substr(0, notIn) + "'";
        }
        const std::string range = usage_detail::after(said, "Value ");
        const size_t notInRange = range.find(" not in range ");
        if (notInRange != std::string::npos) {
            return name + ": takes a number from " + range.substr(notInRange + 14) + ", not '" +
                   range.substr(0, notInRange) + "'";
        }
        return name + ": not a value it takes";
    }
    if (dynamic_cast<const CLI::ConfigError*>(&error) != nullptr ||
        dynamic_cast<const CLI::FileError*>(&error) != nullptr) {
        return text;  // names the file and what is wrong with it
    }
    return "the command line cannot be read (" + text + ")";
}

}  // namespace sentrim::programs
