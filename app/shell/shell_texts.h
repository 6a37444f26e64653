// The texts the program's shell shows: window and message-box captions, menus, the About box.
#pragma once

namespace sentrim::app {

// The application's title: the caption of every message box and the first line of the tooltip.
inline constexpr const char* kApplicationTitle = "Corvane Sentrim";
// The main window's title; a second start looks for the running instance by it.
inline constexpr const char* kMainWindowTitle = "Corvane Sentrim  -STANDARD-";

inline constexpr const char* kAboutCaption = "Version Info.";
inline constexpr const char* kAboutVersionLine = "Corvane Sentrim -Standard- Version 2.02";
inline constexpr const char* kAboutNoticeLine = "Copyright (C) Corvane. All rights reserved.";

// The only message of the close sequence: the sampling worker's state could not be obtained.
inline constexpr const char* kCloseErrorMessage = "Error";

}  // namespace sentrim::app
