// The front end's entry points for the program: its pages attached to the
// screen registry, its console lines, the page a screen-registry id opens.
#pragma once

#include "frontend/screen_manager.h"

// Attaches the pages, registers the console lines and the loading screen.
void InstallFrontEnd();
