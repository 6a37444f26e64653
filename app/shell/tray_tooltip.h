// The tray icon's tooltip: the application title, then the processor and main-board
// temperatures as the panel shows them.
#pragma once

#include <QString>
#include <string>

namespace sentrim::app {

// The most characters a tooltip holds; a longer text is cut there.
inline constexpr int kTrayToolTipLength = 127;

// The first line: the application title, then a remote board's "host:port" when there is one.
QString trayToolTipTitle(const std::string& boardName = {});
// "Corvane Sentrim\nCPU:<processor>deg. MB: <main board>deg.", the first line with a remote
// board's name, cut at kTrayToolTipLength.
QString trayToolTip(const std::string& processorText, const std::string& mainBoardText,
                    const std::string& boardName = {});

}  // namespace sentrim::app
