// The front end in the program: its pages, the start after start-up, the
// screen services of the shell and the session calls it makes.
#pragma once

void InstallFrontEndShellServices();
// The online lobby's step in the game control's tick housekeeping.
void FrontEndTickHousekeeping();
// The in-game menu's save and load entries open the save and load screen
// (after the in-game windows installed their services).
void InstallFrontEndIngameEntries();
