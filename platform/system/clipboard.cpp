/*
 * Wraps SDL's clipboard calls; the text SDL allocates is copied into the caller's string before it
 * is freed.
 */
#include "platform/system/clipboard.h"

#include <SDL.h>

namespace sys {

bool SetClipboardText(const char* text) { return SDL_SetClipboardText(text ? text : "") == 0; }

bool GetClipboardText(std::string* text) {
  if (!SDL_HasClipboardText()) return false;
  char* t = SDL_GetClipboardText();
  if (!t) return false;
  *text = t;
  SDL_free(t);
  return !text->empty();
}

}  // namespace sys
