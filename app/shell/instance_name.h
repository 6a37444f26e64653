// The name that one running monitor program is known by: its lock and its activation socket.
#pragma once

#include <QString>

namespace sentrim::app {

// The program file's base name without its extension ("/opt/x/sentrimview" -> "sentrimview",
// "monitor.bin" -> "monitor"), so that copies of the program under other names run side by side
// and one file started twice does not. A path without a usable name gives "sentrimview".
QString instanceName(const QString& programPath);

}  // namespace sentrim::app
