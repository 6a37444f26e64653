// Why a program could not reach the board on this machine, told from the error code the
// libraries leave in errno, with what the user can do about it.
#pragma once

#include <string>

namespace sentrim::programs {

// What happened and what to do, for a board under `root` whose driver socket is `driverPath`
// and whose request failed with `error`: the socket is missing (ENOENT), left behind by a
// daemon that stopped (ECONNREFUSED), not the user's (EACCES, EPERM), the board is switched off
// (ENXIO), the driver did not answer in time (ETIMEDOUT), or anything else by its system text.
std::string boardFailureText(int error, const std::string& root, const std::string& driverPath);

}  // namespace sentrim::programs
