// The X11 key feed of the tests, in a unit of its own: Xlib's macros (None,
// Bool, Status...) must not reach the rest of the library's unity build.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_keyboard.h>

#include "platform/window/text_input.h"
#include "platform/window/window.h"

bool TextInputFeed_SystemKey(HWND w, uint32_t keysym) {
  auto* sdl = static_cast<SDL_Window*>(Window_SdlHandle(w));
  if (!sdl) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const ::Window window = info.info.x11.window;
  const KeyCode code = XKeysymToKeycode(display, KeySym(keysym));
  if (!code) return false;
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  // SDL takes the keyboard focus a moment after the server gives it; text
  // typed before that belongs to no window.
  for (int i = 0; i < 300 && SDL_GetKeyboardFocus() != sdl; ++i) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  for (int press = 1; press >= 0; --press) {
    XEvent e{};
    e.xkey.type = press ? KeyPress : KeyRelease;
    e.xkey.display = display;
    e.xkey.window = window;
    e.xkey.root = DefaultRootWindow(display);
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.keycode = code;
    XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, &e);
  }
  XSync(display, False);
  return true;
}
