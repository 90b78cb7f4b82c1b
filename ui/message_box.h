// The game's own message boxes: a centred modal window with a text and one
// push button per answer, typed and answered with the Win32 codes
// (MB_OK 0, MB_YESNO 4, MB_DEFBUTTON2 0x100, MB_SYSTEMMODAL 0x1000; answers
// 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No).
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "ui/window.h"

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
