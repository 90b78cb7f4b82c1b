/*
 * Answers a message box by one of three routes: an installed hook decides first, then an SDL box
 * when a person can answer, and otherwise the text goes to standard error and the first button
 * counts as pressed.
 */
#include "platform/system/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

SysMessageBoxHook g_messageBoxHook = nullptr;

bool SysEnvSet(const char* name) {
  const char* v = getenv(name);
  return v && *v;
}

}  // namespace

bool SysCanAskUser() {
  if (SysEnvSet("CI")) return false;
  if (!SysEnvSet("DISPLAY") && !SysEnvSet("WAYLAND_DISPLAY")) return false;
  if (const char* driver = getenv("SDL_VIDEODRIVER"))
    if (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy")) return false;
  return true;
}

void SysSetMessageBoxHook(SysMessageBoxHook hook) { g_messageBoxHook = hook; }

int32_t SysMessageBox(const char* text, const char* caption, uint32_t flags) {
  if (!text) text = "";
  if (!caption) caption = "";
  if (g_messageBoxHook) return g_messageBoxHook(text, caption, flags);
  // The low four bits choose the buttons, so the other flags do not disturb the test: 0x14 is
  // Yes/No with the error icon.
  bool yesNo = (flags & 0xF) == SYS_MB_YESNO;
  int32_t first = yesNo ? SYS_ID_YES : SYS_ID_OK;
  if (SysCanAskUser()) {
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (yesNo) {
      buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, SYS_ID_YES, "Yes"};
      buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, SYS_ID_NO, "No"};
    } else {
      buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                          SYS_ID_OK, "OK"};
    }
    SDL_MessageBoxData data{};
    data.flags = (flags & SYS_MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    data.title = caption;
    data.message = text;
    data.numbuttons = count;
    data.buttons = buttons;
    int answer = 0;
    // The button ids are all positive, so a zero or negative answer means that no button was
    // chosen; that case and an SDL failure both go on to standard error.
    if (SDL_ShowMessageBox(&data, &answer) == 0 && answer > 0) return answer;
  }
  fprintf(stderr, "%s: %s\n", caption, text);
  fflush(stderr);
  return first;
}
