// Virtual-key numbers of key numbers and the characters keys type, for the
// US layout the game's key tables assume.
#pragma once

#include <cstdint>

// What the system's scan-code-to-virtual-key mapping gives for a scan code
// (the set-1 code, 0x100 added for extended keys); 0 when none. Left and
// right Shift, Ctrl and Alt give the shared virtual keys; keypad keys give
// their Num Lock off meaning.
uint8_t Input_VirtualKeyFromScan(uint32_t scan);
// The character a key types with the given modifiers, 0 for none. Enter
// types '\r', Backspace 8, Tab 9, Escape 27; keypad digits only with Num Lock.
uint8_t Input_CharFromDik(uint8_t dik, int32_t shift, int32_t capsLock, int32_t numLock);
