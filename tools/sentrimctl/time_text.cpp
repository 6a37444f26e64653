/*
 * Formats a moment as local time; localtime_r fills a caller's buffer, not a shared one.
 */
#include "time_text.h"

namespace sentrim::tools {

std::string localTimeText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace sentrim::tools
