// Field-by-field equality of request log entries, for the fuzz targets that read log lines back.
#pragma once

#include "request_log.h"

namespace sentrim::fuzz {

inline bool sameLoggedRequest(const sentrim::board::LoggedRequest& a,
                              const sentrim::board::LoggedRequest& b) {
    return a.sequence == b.sequence && a.device == b.device && a.code == b.code &&
           a.inputLength == b.inputLength && a.input == b.input;
}

}  // namespace sentrim::fuzz
