/*
 * Moves text to and from the SDL clipboard, or an in-memory string while the fake is on. One flag
 * picks the path in both calls; fake bytes keep the terminator, which reading strips again.
 * Clipboard_UseFake empties those bytes on each call, so feed them after switching.
 */
#include "platform/window/clipboard.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace clipboard_cpp {
bool g_fake = false;
std::string g_fakeBytes;
}  // namespace clipboard_cpp

using namespace clipboard_cpp;

bool Clipboard_SetText(const char* text) {
  if (!text) return false;
  if (g_fake) {
    g_fakeBytes.assign(text, strlen(text) + 1);
    return true;
  }
  // The clipboard belongs to the video subsystem the main window started.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return SDL_SetClipboardText(text) == 0;
}

bool Clipboard_GetText(std::string* text) {
  if (!text) return false;
  text->clear();
  if (g_fake) {
    if (g_fakeBytes.empty()) return false;
    const size_t end = g_fakeBytes.find('\0');
    text->assign(g_fakeBytes, 0, end == std::string::npos ? g_fakeBytes.size() : end);
    return true;
  }
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return false;
  char* s = SDL_GetClipboardText();
  if (!s) return false;
  text->assign(s);
  // SDL returns an allocated copy, which must go back through SDL_free.
  SDL_free(s);
  return true;
}

void Clipboard_UseFake(bool on) {
  g_fake = on;
  g_fakeBytes.clear();
}

const std::string& ClipboardFake_Bytes() { return g_fakeBytes; }
void ClipboardFake_SetBytes(const std::string& bytes) { g_fakeBytes = bytes; }
