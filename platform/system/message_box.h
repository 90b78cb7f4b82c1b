// Message boxes that never hold up an unattended run: without a display, under
// CI or with a headless video driver the text goes to standard error and the
// first button is taken as the answer.
#pragma once

#include <cstdint>

// Buttons, icon and answers, numbered as the game's code expects them.
enum : uint32_t {
  SYS_MB_OK = 0x0,
  SYS_MB_YESNO = 0x4,
  SYS_MB_ICONERROR = 0x10,
  SYS_MB_TOPMOST = 0x40000,
};
enum : int32_t {
  SYS_ID_OK = 1,
  SYS_ID_YES = 6,
  SYS_ID_NO = 7,
};

// Shows the box and returns the answer.
int32_t SysMessageBox(const char* text, const char* caption, uint32_t flags);

// True when a person at a display can answer a box.
bool SysCanAskUser();

// Replaces the box (for tests); null restores it. The hook returns the answer.
typedef int32_t (*SysMessageBoxHook)(const char* text, const char* caption, uint32_t flags);
void SysSetMessageBoxHook(SysMessageBoxHook hook);
