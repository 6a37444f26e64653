// Fuzzes sentrimd's strict reading of its configuration file with arbitrary text.
//
// Checked: the check passes a text or names what is wrong on a line (or the list left open at
// the end), and a text it passes goes on to CLI11's reader, which may refuse it but never gets
// a section.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "strict_config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::set<std::string> keys{"allow", "idle-timeout", "port", "read-only"};
    const auto problem = sentrim::tools::configFileProblem(text, keys);
    if (problem) {
        FUZZ_CHECK(problem->starts_with("line ") || problem->starts_with("the file ends"));
        return 0;
    }
    std::istringstream input(text);
    try {
        for (const CLI::ConfigItem& item :
             sentrim::tools::StrictConfigFile(keys).from_config(input)) {
            FUZZ_CHECK(item.parents.empty());
        }
    } catch (const CLI::ParseError&) {
        // CLI11 may still refuse a value; a refusal is an answer.
    }
    return 0;
}
