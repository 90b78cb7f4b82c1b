// The interface toolkit in the program: input polling and its messages, the
// window manager's update in the frame update, the scheme at start-up and
// the interface draw passes inside the frame's scene.
#pragma once

// Fills the shell's interface entries; the program's entry calls it.
void InstallInterfaceShellServices();
// Both interface draw passes; the frame calls it inside its scene.
void DrawInterfaceFrame();
