// How sentrimctl writes a moment: local time, "YYYY-MM-DD hh:mm:ss".
#pragma once

#include <ctime>
#include <string>

namespace sentrim::tools {

std::string localTimeText(std::time_t when);

}  // namespace sentrim::tools
