// The game's own message boxes: a centred modal window with a text and one
// push button per answer, typed with the Win32 codes (MESSAGE_BOX_*) and
// answered with the ids of the answer buttons (CONTROL_OK .. CONTROL_NO,
// ui/control_ids.h).
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "ui/window.h"

// A box's type: its button set (low 4 bits), the default button's index
// (bits 8..10) and flags.
enum : uint32_t {
  MESSAGE_BOX_OK = 0x0,       // one OK button
  MESSAGE_BOX_YES_NO = 0x4,   // Yes and No
  MESSAGE_BOX_BUTTONS = 0xF,  // the bits of the button set
  MESSAGE_BOX_SECOND_DEFAULT = 0x100,
  MESSAGE_BOX_PAUSES = 0x1000,  // a game pauses while it shows, where the interface's hooks let it
};

// Buttons of a type's set (low 4 bits) in display order: caption keys and ids.
// Sets without buttons (6, 8-15) answer as MB_OK (one OK button).
int32_t GetMessageBoxButtons(uint32_t type, const char* const** keys, const int32_t** ids);

// The entry point of callers: with decorate and shade, no second shade is
// laid over a window that already carries one. Frames the box when
// decorate is set. Returns the box (held by the window manager) or null.
CInterfaceWindow* ShowMessageBox(const CWString& text, uint32_t type, InterfaceCallback callback, int32_t* answer,
                                 const CFrameStyle* textStyle, int32_t raise, int32_t decorate, int32_t shade);
CInterfaceWindow* CreateMessageBox(const CWString& text, uint32_t type, InterfaceCallback callback, int32_t* answer,
                                   const CFrameStyle* windowStyle, const CFrameStyle* textStyle, int32_t raise);
