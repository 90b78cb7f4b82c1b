// The console line: a one-line edit across the top of the screen that runs
// what is typed as a console line (with history). The key left of 1 opens
// and closes it; Escape closes it; Up and Down walk the history.
#pragma once

#include <cstdint>

// The interface input hook with the console line's key in front of
// InterfaceInputHook; the program installs it with SetInterfaceMessageHook.
void ConsoleLineInputHook(uint32_t message, uint32_t modifiers, const uint32_t data[3]);
void OpenConsoleLine();
void CloseConsoleLine();
int32_t IsConsoleLineOpen();
class CEditControl;
CEditControl* GetConsoleLineEdit();
