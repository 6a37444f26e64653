/*
 * Turns an errno value into a cause and a remedy with a single switch; the two paths are only
 * pasted into the text, and nothing is looked up on disk.
 */
#include "board_failure_text.h"

#include <cerrno>
#include <cstring>

namespace sentrim::programs {

std::string boardFailureText(int error, const std::string& root, const std::string& driverPath) {
    switch (error) {
        // ENOTDIR means that some part of the path is not a directory, so the socket is as absent
        // as with ENOENT and the same advice holds.
        case ENOENT:
        case ENOTDIR:
            return "there is no board at " + root + ": its driver socket " + driverPath +
                   " does not exist. Start the daemon that serves the board (sentrim-hwd on "
                   "this machine's hardware, boardsim for the simulated board), or set "
                   "SENTRIM_ROOT to the folder it serves";
        // A Unix socket's file outlives the process that bound it: the path is still there, but
        // nobody listens on it.
        case ECONNREFUSED:
            return "the board's driver at " + driverPath +
                   " refuses connections: the daemon that served " + root +
                   " has stopped and left its socket behind. Start it again";
        case EACCES:
        case EPERM:
            return "permission denied on the board at " + root +
                   ": its sockets and files are for their owner and group only. Run as root "
                   "(sudo), or as a member of the group the board's daemon gives its sockets "
                   "(sentrim-hwd --socket-group)";
        case ENXIO:
            return "the board at " + root +
                   " is switched off: its driver fails every request. Switch it on again "
                   "(boardsimctl power on for the simulated board; sentrim-hwd serves again "
                   "once restarted)";
        case ETIMEDOUT:
            return "the board's driver at " + driverPath +
                   " did not answer in time: its daemon hangs or is overloaded. Restart it";
        // Codes without advice of their own keep the system's wording, so the user still has a
        // cause to report.
        default:
            return "the board's driver at " + driverPath + " does not answer (" +
                   std::strerror(error) + ")";
    }
}

}  // namespace sentrim::programs
