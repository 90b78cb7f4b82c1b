// The front end in the program: its pages, the start after start-up, the
// screen services of the shell and the session calls it makes.
#pragma once

void InstallFrontEndShellServices();
