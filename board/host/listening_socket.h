// The listening socket of a device or of the control channel.
#pragma once

#include <string>

namespace sentrim::board {

// Listens at `path` with file mode `mode`, non-blocking. The socket is bound and made ready
// under a temporary name and renamed into place, so whoever sees the file can connect at once.
// A socket file already at `path` is replaced only when it is stale (it refuses connections);
// one that still accepts belongs to a running server and gives an error. -1 with `error` set.
int openListeningSocket(const std::string& path, unsigned mode, std::string& error);

// Closes the listener and removes its socket file.
void closeListeningSocket(int fd, const std::string& path);

}  // namespace sentrim::board
