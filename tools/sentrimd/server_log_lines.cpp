/*
 * Turns server events into log text and sends finished lines to standard error. The two functions
 * share no state: one only builds a string, the other adds prefix and line break and writes it
 * out.
 */
#include "server_log_lines.h"

#include <unistd.h>

namespace sentrim::tools {

std::string serverLogLine(snt::ServerEvent event, const sockaddr_in* peer,
                          std::string_view detail) {
    // A null peer is shown as "-", so an event without an address can still be worded.
    const std::string who = peer != nullptr ? snt::peerText(*peer) : std::string("-");
    switch (event) {
        case snt::ServerEvent::Started:
            return "server started";
        case snt::ServerEvent::Stopped:
            return "server stopped";
        case snt::ServerEvent::Connected:
            return "client " + who + " connected";
        case snt::ServerEvent::Disconnected:
            return "client " + who + " disconnected (" + std::string(detail) + ")";
        case snt::ServerEvent::Refused:
            return "refused " + who + " (" + std::string(detail) + ")";
    }
    return "event";
}

void writeLogLine(const std::string& line) {
    const std::string whole = "sentrimd: " + line + "\n";
    size_t done = 0;
    // write may take fewer bytes than asked, so each pass goes on after those already taken.
    while (done < whole.size()) {
        const ssize_t written = ::write(STDERR_FILENO, whole.data() + done, whole.size() - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<size_t>(written);
    }
}

}  // namespace sentrim::tools
