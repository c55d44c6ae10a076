// The application's title: the window's caption, the tray menu's title and the title of
// every message box the program shows.
#pragma once

inline constexpr const char* kApplicationTitle = "Corvane Speaker Tool";
