// Fuzzes the control client's reader of request log lines with arbitrary text.
//
// Checked: an entry it accepts formats to a line that reads back as the same entry, and that
// line is stable (formatting the re-read entry gives it again).
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "request_log.h"
#include "same_logged_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::optional<sentrim::board::LoggedRequest> entry =
        sentrim::board::parseLoggedRequest(line);
    if (!entry) {
        return 0;
    }
    const std::string formatted = sentrim::board::formatLoggedRequest(*entry);
    const std::optional<sentrim::board::LoggedRequest> reread =
        sentrim::board::parseLoggedRequest(formatted);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(sentrim::fuzz::sameLoggedRequest(*reread, *entry));
    FUZZ_CHECK(sentrim::board::formatLoggedRequest(*reread) == formatted);
    return 0;
}
