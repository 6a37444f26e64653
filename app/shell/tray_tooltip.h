// The tray icon's tooltip: the application title, then the processor and main-board
// temperatures as the panel shows them.
#pragma once

#include <QString>
#include <string>

namespace sentrim::app {

// The most characters a tooltip holds; a longer text is cut there.
inline constexpr int kTrayToolTipLength = 127;

// "Corvane Sentrim\nCPU:<processor>deg. MB: <main board>deg.", cut at kTrayToolTipLength.
QString trayToolTip(const std::string& processorText, const std::string& mainBoardText);

}  // namespace sentrim::app
