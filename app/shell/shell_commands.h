// The command numbers of the monitor program's menus. Every menu action carries its number as
// its data(), so the same command reached from the menu bar and from the tray menu is one action.
#pragma once

namespace sentrim::app {

inline constexpr int kCommandHide = 32771;
inline constexpr int kCommandShow = 32774;
inline constexpr int kCommandExit = 32775;
inline constexpr int kCommandSampling1s = 32777;
inline constexpr int kCommandSampling5s = 32778;
inline constexpr int kCommandSampling60s = 32779;
inline constexpr int kCommandSampling300s = 32780;
inline constexpr int kCommandAbout = 57664;

}  // namespace sentrim::app
