// sentrimd's configuration file, read strictly: one "key = value" a line at the top level (a
// value in brackets may go on over several lines), comments and blank lines. A key that is not
// one of the program's options, a key given twice and a section header are refused, naming the
// line, before CLI11 reads the values: a misspelt "read-only" must stop the start, never leave
// the server accepting writes.
#pragma once

#include <CLI/CLI.hpp>

#include <istream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sentrim::tools {

// What is wrong with the file's text, as "line N (TEXT): what", or nothing when it passes.
// `keys` are the keys it may hold.
std::optional<std::string> configFileProblem(const std::string& text,
                                             const std::set<std::string>& keys);

// CLI11's reader behind the check above: throws CLI::ConfigError with the problem.
class StrictConfigFile : public CLI::ConfigTOML {
  public:
    explicit StrictConfigFile(std::set<std::string> keys) : keys_(std::move(keys)) {}
    std::vector<CLI::ConfigItem> from_config(std::istream& input) const override;

  private:
    std::set<std::string> keys_;
};

}  // namespace sentrim::tools
