// The simulated board of the power and clock tests, with a reader of the NAME VALUE lines that
// the control channel's show commands answer.
#pragma once

#include <optional>
#include <string>

#include "simulated_board_fixture.h"

namespace sentrim::testing {

class PowerBoard : public SimulatedBoard {
  protected:
    // The value of line `name` in the answer to `show` ("power show"); nullopt when missing.
    std::optional<std::string> shown(const std::string& show, const std::string& name) {
        const auto lines = control_->command(show);
        if (!lines) {
            ADD_FAILURE() << show << ": " << control_->error();
            return std::nullopt;
        }
        for (const std::string& line : *lines) {
            if (line.rfind(name + " ", 0) == 0) {
                return line.substr(name.size() + 1);
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> power(const std::string& name) { return shown("power show", name); }
};

}  // namespace sentrim::testing
