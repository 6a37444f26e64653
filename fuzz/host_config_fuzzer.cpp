// Fuzzes sentrim-hwd's configuration reader with arbitrary text.
//
// Checked: the reader accepts with no error or refuses with one, and never accepts a text whose
// outermost object gives a key twice.
#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "host_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sentrim::hostd::HostConfig config;
    std::string error;
    const bool accepted = sentrim::hostd::parseHostConfig(text, config, error);
    FUZZ_CHECK(accepted == error.empty());
    if (accepted) {
        // The outermost object's keys, as a plain parse sees them: as many as the text gives.
        std::set<std::string> keys;
        size_t given = 0;
        const nlohmann::json document = nlohmann::json::parse(
            text,
            [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
                if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
                    keys.insert(parsed.get<std::string>());
                    ++given;
                }
                return true;
            },
            false);
        FUZZ_CHECK(!document.is_discarded());
        FUZZ_CHECK(keys.size() == given);
    }
    return 0;
}
