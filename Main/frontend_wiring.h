// The front end in the program: its pages, the start after start-up, the
// screen services of the shell and the session calls it makes.
#pragma once

#include <cstdint>

void InstallFrontEndShellServices();
// The online lobby's step in the game control's tick housekeeping.
void FrontEndTickHousekeeping();
// The benchmark dialogs' step in the window manager's frame.
void FrontEndWindowFrame();
// The current page's close, before the interface closes every window.
void FrontEndCloseScreen(int32_t keep);
// The in-game menu's save and load entries open the save and load screen
// (after the in-game windows installed their services).
void InstallFrontEndIngameEntries();
