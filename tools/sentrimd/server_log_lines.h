// sentrimd's log: one line on standard error per event of the server (the journal under
// systemd), written whole so that lines of two threads never mix.
#pragma once

#include <string>
#include <string_view>

#include "server_options.h"

namespace sentrim::tools {

// The line for a server event, without the program's name or a line break.
std::string serverLogLine(snt::ServerEvent event, const sockaddr_in* peer, std::string_view detail);

// Writes "sentrimd: LINE\n" to standard error in one write.
void writeLogLine(const std::string& line);

}  // namespace sentrim::tools
