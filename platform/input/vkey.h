// Virtual-key numbers of key numbers and the characters keys type, for the
// US layout the game's key tables assume.
#pragma once

#include <cstdint>

// Virtual keys: the low byte of a window's key message (WMSG_KEYDOWN,
// WMSG_KEYUP) and of an edit control's key notification. Letters and digits
// are their upper-case characters.
enum : uint8_t {
  VKEY_BACK = 0x08, VKEY_TAB = 0x09, VKEY_RETURN = 0x0D, VKEY_ESCAPE = 0x1B, VKEY_PRIOR = 0x21, VKEY_NEXT = 0x22,
  VKEY_END = 0x23, VKEY_HOME = 0x24, VKEY_LEFT = 0x25, VKEY_UP = 0x26, VKEY_RIGHT = 0x27, VKEY_DOWN = 0x28,
  VKEY_INSERT = 0x2D, VKEY_DELETE = 0x2E,
};

// What the system's scan-code-to-virtual-key mapping gives for a scan code
// (the set-1 code, 0x100 added for extended keys); 0 when none. Left and
// right Shift, Ctrl and Alt give the shared virtual keys; keypad keys give
// their Num Lock off meaning.
uint8_t Input_VirtualKeyFromScan(uint32_t scan);
// The character a key types with the given modifiers, 0 for none. Enter
// types '\r', Backspace 8, Tab 9, Escape 27; keypad digits only with Num Lock.
uint8_t Input_CharFromDik(uint8_t dik, int32_t shift, int32_t capsLock, int32_t numLock);
