/*
 * Implements a Win32-shaped window and message interface on top of SDL2. A window is a heap record
 * listed in g_windows, and calls taking a handle test it against that list before following it.
 * PeekMessageA polls SDL, turns its events into MSG entries in g_queue and hands them out;
 * DispatchMessageA then calls the window's procedure, while painting is driven by a flag on each
 * window, not by queued entries. SDL measures client areas, so the Win32 calls that speak of outer
 * rectangles convert through the last frame widths learned. Software pixels, OpenGL contexts with
 * frame pacing, display queries and gamma hang off the same records. The shared state has no
 * locks, so calls belong on one thread.
 */
#include "platform/window/window.h"

#include "platform/window/text_input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

// The record behind an HWND. MakeWindow allocates it and DestroyWindow frees it; between the two
// it is listed in g_windows, which is what makes the handle valid.
struct PlatformWindow {
  SDL_Window* sdl = nullptr;
  SDL_GLContext gl = nullptr;
  WNDPROC proc = nullptr;
  std::string title;
  bool visible = false;
  bool openGL = false;
  // Covers the whole window, as no update region is kept. While it is set, PeekMessageA can
  // produce a WM_PAINT for the window.
  bool invalid = false;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::vector<uint32_t> pixels;  // plain windows: what was drawn, kept between paints
  // The size the pixels vector was laid out for. Window_LockPixels compares it with the current
  // client size to detect a resize.
  int pixelWidth = 0, pixelHeight = 0;
  // -1 equals none of the clamped intervals 0 to 4, so the next swap is sure to ask the driver
  // again.
  int swapInterval = -1;  // as last asked of the driver
  // The zero time point means that no schedule is running and the next frame is not held back.
  std::chrono::steady_clock::time_point nextPresent{};
};

// Serves as a distinct non-null address for module handles; the content is not read.
struct PlatformModule {
  int unused;
};

namespace {

PlatformModule g_programModule{};
// Kept in creation order, which is also the order in which invalid windows are offered their
// WM_PAINT.
std::vector<HWND> g_windows;
struct RegisteredClass {
  std::string name;
  // A plain copy, so pointers inside it still refer to the caller's memory. Lookups use the name
  // above, which is owned here.
  WNDCLASSA cls;
};
std::vector<RegisteredClass> g_classes;
// Frame widths (left, top, right, bottom) the desktop last reported for a
// framed window; 0 until one is known (headless drivers report none).
RECT g_frame{0, 0, 0, 0};
// Desktop coordinates, refreshed by mouse motion over a known window and by SetCursorPos.
POINT g_cursor{0, 0};
std::deque<MSG> g_queue;
HWND g_focus = nullptr;
// Counts open windows plus calls that need video for a moment. At 0 the event pump and the cursor
// and key calls do nothing with SDL, although the subsystem itself stays initialised.
int g_videoUsers = 0;

std::string g_videoError;
bool g_requireVisibleDisplay = false;

// True for SDL's drivers that show nothing: they stand in for a display only
// when asked for by name.
bool IsInvisibleDriver(const char* driver) {
  return driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy") || !strcmp(driver, "evdev"));
}

// Starts the video subsystem. Where a visible display is required, one that
// cannot be opened is a failure even though SDL would fall back to an
// invisible driver on its own: the program would then run with nothing to
// see and nothing to close.
bool WindowVideoStart() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    g_videoError = SDL_GetError();
  } else {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = getenv("SDL_VIDEODRIVER");
    // SDL_VIDEODRIVER may hold a comma-separated list, hence the substring test: "x11,dummy"
    // counts as asking for dummy. The search is reached only once IsInvisibleDriver has returned
    // true, which also proves that driver is not null.
    if (!g_requireVisibleDisplay || !IsInvisibleDriver(driver) || (asked && *asked && strstr(asked, driver))) {
      g_videoError.clear();
      return true;
    }
    // Takes back the reference from SDL_InitSubSystem, so a refused start can be tried again from
    // the beginning.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_videoError = "no display driver could start";
  }
  const char* display = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  // DISPLAY is named in preference when both variables are set. The reason found above is kept
  // inside the parentheses.
  if (display && *display)
    g_videoError = "cannot open the display \"" + std::string(display) + "\" (" + g_videoError + ")";
  else if (wayland && *wayland)
    g_videoError = "cannot open the display \"" + std::string(wayland) + "\" (" + g_videoError + ")";
  else
    g_videoError = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set; " + g_videoError + ")";
  return false;
}

// Each true result must be matched by one WindowVideoRelease; a false one leaves the count
// unchanged. The library load needs video to be running, so it comes after the start. It is tried
// once per process, and its failure does not fail the acquire.
bool WindowVideoAcquire() {
  if (g_videoUsers == 0 && !WindowVideoStart()) return false;
  // The OpenGL driver stays loaded from the first window on: unloading it
  // drops its own bookkeeping, which it never frees, and a driver loaded
  // again for every window costs start-up time.
  static bool glLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
  (void)glLoaded;
  ++g_videoUsers;
  return true;
}

// The video subsystem stays up once started (it holds the OpenGL driver).
void WindowVideoRelease() {
  if (g_videoUsers > 0) --g_videoUsers;
}

// Gives null for an id that no listed window has, such as that of an event still waiting in SDL
// after its window was destroyed. Callers drop those events.
HWND WindowFromSdlId(Uint32 id) {
  for (HWND w : g_windows)
    if (SDL_GetWindowID(w->sdl) == id) return w;
  return nullptr;
}

// Puts x in the low word and y in the high word. Narrowing to 16 bits first keeps the sign bits of
// a negative x out of y: x = -1, y = 2 packs to 0x0002FFFF. Sizes travel the same way, as width
// and height.
LPARAM PackPoint(int x, int y) { return (LPARAM)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x); }

// Returns 0 for a key without a mapping, and the event pump then drops it. The range tests rely on
// SDL numbering letters, digits and F1 to F12 consecutively; SDL's letter codes are lower case, so
// SDLK_c becomes 'C'. Left and right modifiers fold into one code.
UINT VirtualKeyFromSdl(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    default: return 0;
  }
}

void Post(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  g_queue.push_back(MSG{w, message, wp, lp, SDL_GetTicks()});
}

void TranslateWindowEvent(const SDL_WindowEvent& e) {
  HWND w = WindowFromSdlId(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      g_focus = w;
      Post(w, WM_ACTIVATEAPP, 1, 0);
      Post(w, WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Cleared only if this window still holds the focus: the gain of another window may already
      // have been handled, and its claim must survive.
      if (g_focus == w) g_focus = nullptr;
      Post(w, WM_ACTIVATEAPP, 0, 0);
      Post(w, WM_KILLFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: Post(w, WM_SIZE, 0, PackPoint(e.data1, e.data2)); break;
    case SDL_WINDOWEVENT_MOVED: Post(w, WM_MOVE, 0, PackPoint(e.data1, e.data2)); break;
    // Setting a flag instead of posting means that many exposures in a row collapse into one paint
    // request.
    case SDL_WINDOWEVENT_EXPOSED: w->invalid = true; break;
    case SDL_WINDOWEVENT_CLOSE: Post(w, WM_CLOSE, 0, 0); break;
    default: break;
  }
}

// Moves pending platform events into the message queue.
void PumpPlatformEvents() {
  // With no users the video subsystem may not have been started, so there is nothing to poll.
  if (g_videoUsers == 0) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        HWND w = WindowFromSdlId(e.key.windowID);
        UINT vk = VirtualKeyFromSdl(e.key.keysym.sym);
        if (w && vk) {
          // Bits 16 to 23 carry the low byte of SDL's scan code and the low word a repeat count of
          // 1. The A key, scan code 4 in SDL, gives 0x00040001. Key-up carries the same value, so
          // the message alone tells the two apart.
          LPARAM lp = (LPARAM)(((uint32_t)e.key.keysym.scancode & 0xFF) << 16) | 1;
          Post(w, e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, lp);
          // The Enter key types a carriage return after its key-down, as key
          // translation gives it: single-line edits take it as their Enter
          // (SDL gives no text for it).
          if (e.type == SDL_KEYDOWN && vk == VK_RETURN) Post(w, WM_CHAR, 13, lp);
        }
        break;
      }
      case SDL_TEXTINPUT: {
        // Every character of the text reaches the window (text_input.h).
        HWND w = WindowFromSdlId(e.text.windowID);
        if (w) TextInput_PostText(w, e.text.text);
        break;
      }
      case SDL_TEXTEDITING: {
        HWND w = WindowFromSdlId(e.edit.windowID);
        if (w) TextInput_PostEditing(w, e.edit.text, e.edit.start, e.edit.length);
        break;
      }
      case SDL_TEXTEDITING_EXT: {
        HWND w = WindowFromSdlId(e.editExt.windowID);
        if (w) TextInput_PostEditing(w, e.editExt.text, e.editExt.start, e.editExt.length);
        // SDL allocates the text of this event and leaves the receiver to free it, so it is
        // released even when no window matched. It is gone after this line, so the call above must
        // be finished with the pointer when it returns.
        SDL_free(e.editExt.text);
        break;
      }
      case SDL_MOUSEMOTION: {
        HWND w = WindowFromSdlId(e.motion.windowID);
        if (!w) break;
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(w->sdl, &wx, &wy);
        // Motion is relative to the client area, so the window position is added to get desktop
        // coordinates: a window at 100,50 with motion 10,20 puts the cursor at 110,70.
        g_cursor = POINT{wx + e.motion.x, wy + e.motion.y};
        Post(w, WM_MOUSEMOVE, 0, PackPoint(e.motion.x, e.motion.y));
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        HWND w = WindowFromSdlId(e.button.windowID);
        if (!w) break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // Stays 0 for buttons other than left, right and middle, which are then dropped.
        UINT m = 0;
        if (e.button.button == SDL_BUTTON_LEFT) m = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        if (e.button.button == SDL_BUTTON_RIGHT) m = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        if (e.button.button == SDL_BUTTON_MIDDLE) m = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        if (m) Post(w, m, 0, PackPoint(e.button.x, e.button.y));
        break;
      }
      case SDL_MOUSEWHEEL: {
        HWND w = WindowFromSdlId(e.wheel.windowID);
        // One notch is 120, held as a signed 16-bit value in the high word. One notch towards the
        // user is -120, or 0xFF88, which makes wParam 0xFF880000; the casts through unsigned types
        // stop the sign from spreading higher.
        if (w) Post(w, WM_MOUSEWHEEL, (WPARAM)(uint32_t)((uint16_t)(int16_t)(e.wheel.y * 120) << 16), 0);
        break;
      }
      case SDL_QUIT: break;  // each window gets its own WM_CLOSE
      default: break;
    }
  }
}

// Compares addresses without following w, so a handle to a destroyed window can be tested too.
bool Known(HWND w) { return w && std::find(g_windows.begin(), g_windows.end(), w) != g_windows.end(); }

// WS_CAPTION is made of more than one bit in Win32, so the whole mask has to match; a style with
// just a thin border counts as bare.
bool Framed(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// Refreshes g_frame from a live window. SDL reports top, left, bottom, right, while RECT runs
// left, top, right, bottom. A failed query or four zeros leaves the last known widths in place.
// Bare windows are skipped so they cannot overwrite them.
void LearnFrame(HWND w) {
  if (!Framed(w->style)) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right) == 0 && (top | left | bottom | right))
    g_frame = RECT{left, top, right, bottom};
}

// Frame widths of a window style; none for a bare one.
RECT StyleFrame(DWORD style) { return Framed(style) ? g_frame : RECT{0, 0, 0, 0}; }

// Frame widths around a window's client area as it stands.
RECT WindowFrame(HWND w) {
  LearnFrame(w);
  // A full-screen window shows no frame whatever its style says, so this test comes before the
  // style is consulted.
  if (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN) return RECT{0, 0, 0, 0};
  return StyleFrame(w->style);
}

// Creates the platform window with the given client rectangle and sends
// WM_CREATE; a procedure answering -1 fails the creation.
HWND MakeWindow(const char* title, int x, int y, int width, int height, DWORD style, DWORD exStyle, bool openGL,
                WNDPROC proc, CREATESTRUCTA create) {
  // The size is tested before video is acquired, so a bad size takes no hold. Failures past this
  // line have to give the hold back.
  if (width <= 0 || height <= 0 || !WindowVideoAcquire()) return nullptr;
  Uint32 flags = (style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (openGL) {
    // SDL applies these attributes to windows created afterwards, so they must be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The device draws into its own surfaces and only copies the picture onto
    // the window: the window's framebuffer needs no depth or stencil buffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    flags |= SDL_WINDOW_OPENGL;
  }
  if (!Framed(style)) flags |= SDL_WINDOW_BORDERLESS;
  if (exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  SDL_Window* sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, flags);
  if (!sdl) {
    WindowVideoRelease();
    return nullptr;
  }
  HWND w = new PlatformWindow;
  w->sdl = sdl;
  w->proc = proc;
  w->title = title ? title : "";
  w->visible = (style & WS_VISIBLE) != 0;
  w->openGL = openGL;
  w->style = style;
  w->exStyle = exStyle;
  // A window that starts hidden does not ask for a paint until something invalidates it.
  w->invalid = w->visible;
  // Must precede WM_CREATE: SendMessageA ignores unlisted handles, and the procedure may call
  // other functions on the new window.
  g_windows.push_back(w);
  if (!g_focus) g_focus = w;
  LearnFrame(w);
  // lp points at this function's own parameter, so the procedure must copy what it wants to keep
  // beyond the message.
  if (SendMessageA(w, WM_CREATE, 0, (LPARAM)&create) == -1) {
    // Undoes the creation in full: it sends WM_DESTROY, removes the list entry and releases the
    // video hold.
    DestroyWindow(w);
    return nullptr;
  }
  return w;
}

// Compares names without regard to case. A null name matches nothing and yields end().
std::vector<RegisteredClass>::iterator FindClass(const char* name) {
  return std::find_if(g_classes.begin(), g_classes.end(),
                      [name](const RegisteredClass& c) { return name && SDL_strcasecmp(c.name.c_str(), name) == 0; });
}

}  // namespace

// Needs no registered class, and takes the rectangle as the client area without allowing for a
// frame. The window can carry an OpenGL context, which also makes Window_LockPixels refuse it.
HWND CreateMainWindow(const char* title, int x, int y, int width, int height, DWORD style, WNDPROC proc) {
  CREATESTRUCTA create{nullptr, &g_programModule, nullptr, nullptr, height, width, y, x, (LONG)style,
                       title, "", 0};
  return MakeWindow(title, x, y, width, height, style, 0, true, proc, create);
}

// Returns 0 for a missing, empty or already registered name. The value is 0xC000 plus the number
// of classes, so the first gives 0xC001; classes are looked up by name, not by this value.
ATOM RegisterClassA(const WNDCLASSA* c) {
  if (!c || !c->lpszClassName || !*c->lpszClassName || FindClass(c->lpszClassName) != g_classes.end()) return 0;
  g_classes.push_back(RegisteredClass{c->lpszClassName, *c});
  return (ATOM)(0xC000 + g_classes.size());
}

// Windows already made from the class keep working, as they hold their own copy of the procedure
// pointer.
BOOL UnregisterClassA(const char* name, HINSTANCE) {
  auto it = FindClass(name);
  if (it == g_classes.end()) return 0;
  g_classes.erase(it);
  return 1;
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  auto c = FindClass(className);
  if (c == g_classes.end()) return nullptr;
  // Filled in before the frame is subtracted, so WM_CREATE sees the outer rectangle the caller
  // asked for.
  CREATESTRUCTA create{param, instance, menu, parent, height, width, y, x, (LONG)style, title, className, exStyle};
  // The platform places and sizes the client area; the frame is outside it.
  RECT f = StyleFrame(style);
  // With a frame of 4, 24, 4, 4, an outer rectangle at 100,100 of 640 by 480 becomes a client area
  // at 104,124 of 632 by 452. Until a frame has been learned the widths are 0 and the numbers pass
  // unchanged.
  x += f.left;
  y += f.top;
  width -= f.left + f.right;
  height -= f.top + f.bottom;
  return MakeWindow(title, x, y, width, height, style, exStyle, false, c->cls.lpfnWndProc, create);
}

HINSTANCE GetModuleHandleA(const char* name) { return name ? nullptr : &g_programModule; }

BOOL AdjustWindowRect(RECT* r, DWORD style, BOOL) {
  if (!r) return 0;
  // The reverse of the subtraction in CreateWindowExA: it grows a client rectangle to the outer
  // one, using the same learned widths so that the two agree.
  RECT f = StyleFrame(style);
  *r = RECT{r->left - f.left, r->top - f.top, r->right + f.right, r->bottom + f.bottom};
  return 1;
}

LONG GetWindowLongA(HWND w, int index) {
  if (!Known(w)) return 0;
  if (index == GWL_STYLE) return (LONG)w->style;
  if (index == GWL_EXSTYLE) return (LONG)w->exStyle;
  return 0;
}

// Returns the previous value, and 0 also for an unknown window or index. A new style is only
// recorded; the border follows when SetWindowPos is called with SWP_FRAMECHANGED. The topmost bit
// takes effect at once.
LONG SetWindowLongA(HWND w, int index, LONG value) {
  if (!Known(w)) return 0;
  DWORD old = 0;
  if (index == GWL_STYLE) {
    old = w->style;
    w->style = (DWORD)value;
  } else if (index == GWL_EXSTYLE) {
    old = w->exStyle;
    w->exStyle = (DWORD)value;
    SDL_SetWindowAlwaysOnTop(w->sdl, (w->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
  }
  return (LONG)old;
}

namespace window_gamma {
// Declared ahead of its definition near the end because DestroyWindow has to consult it.
extern HWND g_changed;
}

BOOL DestroyWindow(HWND w) {
  if (!Known(w)) return 0;
  // Sent first, while the handle is still valid and the SDL window still exists, so the procedure
  // can use both.
  SendMessageA(w, WM_DESTROY, 0, 0);
  // Has to happen while the window is still listed and its SDL window alive, because the default
  // gamma path goes through that window and rejects unknown handles.
  if (window_gamma::g_changed == w) Window_RestoreGamma();
  Window_DestroyGLContext(w);
  SDL_DestroyWindow(w->sdl);
  g_windows.erase(std::find(g_windows.begin(), g_windows.end(), w));
  // Purges messages for the dead window, since a later window could be given the same address.
  // WM_QUIT carries a null window and so stays queued.
  std::erase_if(g_queue, [w](const MSG& m) { return m.hwnd == w; });
  if (g_focus == w) g_focus = nullptr;
  delete w;
  WindowVideoRelease();
  return 1;
}

BOOL IsWindow(HWND w) { return Known(w) ? 1 : 0; }

BOOL SetWindowTextA(HWND w, const char* text) {
  if (!Known(w)) return 0;
  w->title = text ? text : "";
  SDL_SetWindowTitle(w->sdl, w->title.c_str());
  return 1;
}

// Returns the number of characters copied, without the terminator. Longer titles are cut to fit:
// "Window" with maxCount 5 gives "Wind" and 4.
int GetWindowTextA(HWND w, char* text, int maxCount) {
  if (!Known(w) || !text || maxCount <= 0) return 0;
  int n = std::min<int>((int)w->title.size(), maxCount - 1);
  memcpy(text, w->title.data(), n);
  text[n] = 0;
  return n;
}

// Returns the earlier visibility, not success. Minimising leaves the visible flag alone, so
// IsWindowVisible still answers true for a minimised window.
BOOL ShowWindow(HWND w, int command) {
  if (!Known(w)) return 0;
  BOOL was = w->visible;
  if (command == SW_HIDE) {
    SDL_HideWindow(w->sdl);
    w->visible = false;
  } else if (command == SW_MINIMIZE) {
    SDL_MinimizeWindow(w->sdl);
  } else if (command == SW_RESTORE) {
    SDL_ShowWindow(w->sdl);
    SDL_RestoreWindow(w->sdl);
    w->visible = true;
  } else {
    SDL_ShowWindow(w->sdl);
    w->visible = true;
  }
  return was;
}

BOOL IsWindowVisible(HWND w) { return Known(w) && w->visible; }

BOOL GetClientRect(HWND w, RECT* r) {
  if (!Known(w) || !r) return 0;
  int cw = 0, ch = 0;
  SDL_GetWindowSize(w->sdl, &cw, &ch);
  *r = RECT{0, 0, cw, ch};
  return 1;
}

BOOL GetWindowRect(HWND w, RECT* r) {
  if (!Known(w) || !r) return 0;
  int x = 0, y = 0, cw = 0, ch = 0;
  SDL_GetWindowPosition(w->sdl, &x, &y);
  SDL_GetWindowSize(w->sdl, &cw, &ch);
  // SDL's position and size describe the client area, so the frame is added outward on each side.
  RECT f = WindowFrame(w);
  *r = RECT{x - f.left, y - f.top, x + cw + f.right, y + ch + f.bottom};
  return 1;
}

BOOL SetWindowPos(HWND w, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (!Known(w)) return 0;
  // The border follows the style stored by SetWindowLongA. This precedes the WindowFrame call
  // below so that the sizes are worked out for the new style.
  if (flags & SWP_FRAMECHANGED) SDL_SetWindowBordered(w->sdl, Framed(w->style) ? SDL_TRUE : SDL_FALSE);
  // Of the possible insertAfter values only the two topmost ones have an effect; plain ordering
  // among windows is not attempted.
  if (!(flags & SWP_NOZORDER) && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
    bool top = insertAfter == HWND_TOPMOST;
    w->exStyle = top ? (w->exStyle | WS_EX_TOPMOST) : (w->exStyle & ~WS_EX_TOPMOST);
    SDL_SetWindowAlwaysOnTop(w->sdl, top ? SDL_TRUE : SDL_FALSE);
  }
  RECT f = WindowFrame(w);
  int cw = cx - f.left - f.right, ch = cy - f.top - f.bottom;
  // cx and cy are outer sizes. If the frame leaves no room for a client area the resize is
  // skipped, but the move below still happens.
  if (!(flags & SWP_NOSIZE) && cw > 0 && ch > 0) SDL_SetWindowSize(w->sdl, cw, ch);
  if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(w->sdl, x + f.left, y + f.top);
  return 1;
}

WNDPROC SetWindowProc(HWND w, WNDPROC proc) {
  if (!Known(w)) return nullptr;
  WNDPROC old = w->proc;
  w->proc = proc;
  return old;
}

// Takes the oldest queued message that passes both filters, and falls back to paint requests when
// none does. Without PM_REMOVE the entry keeps its place and the next call finds it again.
BOOL PeekMessageA(MSG* msg, HWND w, UINT filterMin, UINT filterMax, UINT removeFlags) {
  PumpPlatformEvents();
  // Both bounds at 0 means no filtering; otherwise the range includes both ends.
  auto passes = [&](UINT message) {
    return !(filterMin || filterMax) || (message >= filterMin && message <= filterMax);
  };
  for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
    // WM_QUIT belongs to no window, so it passes the window filter, though the message range can
    // still hide it.
    if (w && it->hwnd != w && it->message != WM_QUIT) continue;
    if (!passes(it->message)) continue;
    if (msg) *msg = *it;
    // Erasing invalidates the iterator, so the message is copied out before this and the loop is
    // left right after.
    if (removeFlags & PM_REMOVE) g_queue.erase(it);
    return 1;
  }
  // With nothing else queued, an invalid window asks to be painted; the
  // request lasts until the window is validated.
  if (!passes(WM_PAINT)) return 0;
  // The paint message is made up on the spot and never stored, so PM_REMOVE has no bearing on it.
  // A procedure that does not validate its window will be offered it again on later calls.
  for (HWND v : g_windows) {
    if (!v->invalid || (w && v != w)) continue;
    if (msg) *msg = MSG{v, WM_PAINT, 0, 0, g_videoUsers ? SDL_GetTicks() : 0};
    return 1;
  }
  return 0;
}

// Drops messages whose window has gone, and those with no window at all, WM_QUIT among them.
LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !Known(msg->hwnd)) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Calls the procedure directly and returns its answer, without touching the queue. A window with a
// null procedure gets the default handling.
LRESULT SendMessageA(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  if (!Known(w)) return 0;
  return w->proc ? w->proc(w, message, wp, lp) : DefWindowProcA(w, message, wp, lp);
}

// A null window is accepted; such a message is found only by a PeekMessageA call without a window
// filter. The time is 0 when video is not in use.
BOOL PostMessageA(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  if (w && !Known(w)) return 0;
  g_queue.push_back(MSG{w, message, wp, lp, g_videoUsers ? SDL_GetTicks() : 0});
  return 1;
}

// Joins the end of the queue, so messages posted earlier are found first by an unfiltered
// PeekMessageA.
void PostQuitMessage(int exitCode) { g_queue.push_back(MSG{nullptr, WM_QUIT, (WPARAM)exitCode, 0, 0}); }

LRESULT DefWindowProcA(HWND w, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(w);
  // Without this a window that leaves painting to the default handler would ask for WM_PAINT
  // forever.
  if (message == WM_PAINT) ValidateRect(w, nullptr);
  if (message == WM_ERASEBKGND) return 1;
  return 0;
}

// The rectangle is ignored: invalidation, validation and the update rectangle all work on the
// whole client area.
BOOL InvalidateRect(HWND w, const RECT*, BOOL) {
  if (!Known(w)) return 0;
  w->invalid = true;
  return 1;
}

BOOL ValidateRect(HWND w, const RECT*) {
  if (!Known(w)) return 0;
  w->invalid = false;
  return 1;
}

BOOL GetUpdateRect(HWND w, RECT* r, BOOL) {
  if (!Known(w)) return 0;
  if (r) {
    *r = RECT{0, 0, 0, 0};
    if (w->invalid) GetClientRect(w, r);
  }
  return w->invalid ? 1 : 0;
}

// Sends WM_PAINT straight to the procedure, ahead of anything queued. Clearing the flag is left to
// the procedure.
BOOL UpdateWindow(HWND w) {
  if (!Known(w)) return 0;
  if (w->invalid) SendMessageA(w, WM_PAINT, 0, 0);
  return 1;
}

BOOL SetCursorPos(int x, int y) {
  // Stored before the video check, so GetCursorPos reports the requested position even with no
  // display in use.
  g_cursor = POINT{x, y};
  if (g_videoUsers) SDL_WarpMouseGlobal(x, y);  // headless drivers have no cursor to move
  return 1;
}

BOOL GetCursorPos(POINT* p) {
  if (!p) return 0;
  *p = g_cursor;
  return 1;
}

namespace {
// The custom cursor made last, owned here and freed on replacement; null while the standard one is
// in use.
SDL_Cursor* g_colourCursor = nullptr;
}

// A null argb goes back to the standard cursor. Sides must be 1 to 256, and the hot spot is pulled
// inside the picture: hotX 40 on a width of 32 becomes 31. A failure returns 0 and leaves the
// present cursor in place.
int32_t Window_SetColorCursor(const uint32_t* argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY) {
  if (g_videoUsers == 0) return 0;
  SDL_Cursor* made = nullptr;
  if (argb) {
    if (width < 1 || height < 1 || width > 256 || height > 256) return 0;
    // The surface borrows the caller's pixels without copying them, so argb must stay valid until
    // the cursor has been made from it.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return 0;
    made = SDL_CreateColorCursor(surface, std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
    SDL_FreeSurface(surface);
    if (!made) return 0;
    SDL_SetCursor(made);
  } else if (SDL_Cursor* standard = SDL_GetDefaultCursor()) {
    SDL_SetCursor(standard);
  }
  // The old cursor is freed only after its successor has been set, so the one on screen is not
  // pulled away while in use.
  if (g_colourCursor) SDL_FreeCursor(g_colourCursor);
  g_colourCursor = made;
  return 1;
}

void Window_ShowCursor(int32_t on) {
  if (g_videoUsers) SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE);
}

// Reads the live key state, independent of queued messages. Letters and digits go by physical key
// position, whereas VirtualKeyFromSdl follows the keyboard layout. Keys outside the tested set
// read as up.
int16_t GetAsyncKeyState(int vk) {
  if (g_videoUsers == 0) return 0;
  // Refreshes SDL's key table while leaving the events for PeekMessageA to collect.
  SDL_PumpEvents();
  const Uint8* keys = SDL_GetKeyboardState(nullptr);
  auto down = [keys](SDL_Scancode a, SDL_Scancode b) { return keys[a] || (b != SDL_SCANCODE_UNKNOWN && keys[b]); };
  bool held = false;
  if (vk == VK_SHIFT) held = down(SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT);
  else if (vk == VK_CONTROL) held = down(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
  else if (vk == VK_MENU) held = down(SDL_SCANCODE_LALT, SDL_SCANCODE_RALT);
  else if (vk == VK_TAB) held = down(SDL_SCANCODE_TAB, SDL_SCANCODE_UNKNOWN);
  else if (vk >= 'A' && vk <= 'Z') held = down(SDL_Scancode(SDL_SCANCODE_A + (vk - 'A')), SDL_SCANCODE_UNKNOWN);
  else if (vk >= '1' && vk <= '9') held = down(SDL_Scancode(SDL_SCANCODE_1 + (vk - '1')), SDL_SCANCODE_UNKNOWN);
  else if (vk == '0') held = down(SDL_SCANCODE_0, SDL_SCANCODE_UNKNOWN);
  // Only the top bit is reported, which makes the result negative while the key is held.
  return held ? int16_t(0x8000) : 0;
}

HWND GetForegroundWindow() { return g_focus; }
HWND GetFocus() { return g_focus; }

HWND SetFocus(HWND w) {
  HWND old = g_focus;
  // The focus is recorded at once, without waiting for SDL's event. A null or unknown handle
  // changes nothing, but the current holder is still returned.
  if (Known(w)) {
    SDL_RaiseWindow(w->sdl);
    g_focus = w;
  }
  return old;
}

// Consulted when video starts, so it must be set before the first window or display query to have
// effect.
void Window_RequireVisibleDisplay(bool require) { g_requireVisibleDisplay = require; }

// The pointer refers to the live string, so copy the text if it must outlast the next attempt to
// start video.
const char* Window_VideoError() { return g_videoError.c_str(); }

// The caption height is 0 until a frame has been learned. The screen queries use display 0 and may
// start video themselves. With a usable area of 1920 by 1040 and a caption of 24, SM_CYFULLSCREEN
// gives 1016. Unknown indices and failures give 0.
int GetSystemMetrics(int index) {
  if (index == SM_CYCAPTION) return g_frame.top;
  if (index != SM_CXSCREEN && index != SM_CYSCREEN && index != SM_CXFULLSCREEN && index != SM_CYFULLSCREEN) return 0;
  if (!WindowVideoAcquire()) return 0;
  SDL_DisplayMode mode{};
  SDL_Rect usable{};
  int v = 0;
  if (index == SM_CXSCREEN || index == SM_CYSCREEN) {
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) v = index == SM_CXSCREEN ? mode.w : mode.h;
  } else if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    // The client area of a maximised framed window: the work area less the caption.
    v = index == SM_CXFULLSCREEN ? usable.w : usable.h - g_frame.top;
  }
  WindowVideoRelease();
  return v;
}

// Hands out the window's own buffer, not SDL's; nothing is actually locked. The pointer lasts
// until a later call meets a new client size or the window is destroyed. The pitch is in bytes.
bool Window_LockPixels(HWND w, uint32_t** pixels, int* width, int* height, int* pitch) {
  if (!Known(w) || w->openGL || !pixels || !width || !height || !pitch) return false;
  int cw = 0, ch = 0;
  SDL_GetWindowSize(w->sdl, &cw, &ch);
  if (cw <= 0 || ch <= 0) return false;
  if (cw != w->pixelWidth || ch != w->pixelHeight) {
    // A resize keeps what fits of the old picture.
    std::vector<uint32_t> resized((size_t)cw * ch, 0);
    // Copied row by row because the row length changes. Going from 100 by 50 to 80 by 60 copies 50
    // rows of 80 words, and the 10 new rows stay 0.
    for (int y = 0; y < std::min(ch, w->pixelHeight); ++y)
      std::copy_n(w->pixels.begin() + (size_t)y * w->pixelWidth, std::min(cw, w->pixelWidth),
                  resized.begin() + (size_t)y * cw);
    w->pixels.swap(resized);
    w->pixelWidth = cw;
    w->pixelHeight = ch;
  }
  *pixels = w->pixels.data();
  *width = cw;
  *height = ch;
  *pitch = cw * 4;
  return true;
}

void Window_UnlockPixels(HWND w) {
  if (!Known(w) || w->openGL || w->pixels.empty()) return;
  // Fetched again for each present, since SDL invalidates the window surface when the window is
  // resized.
  SDL_Surface* surface = SDL_GetWindowSurface(w->sdl);
  if (!surface) return;
  // The window may have changed size since the buffer was laid out, so only the part common to
  // both is converted.
  int cw = std::min(surface->w, w->pixelWidth), ch = std::min(surface->h, w->pixelHeight);
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  // Our words are 0x00RRGGBB in memory order blue, green, red, unused.
  SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_RGB888, w->pixels.data(), w->pixelWidth * 4, surface->format->format,
                    surface->pixels, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(w->sdl);
}

bool Window_SetFullScreen(HWND w, bool fullScreen) {
  if (!Known(w)) return false;
  // The desktop variant keeps the current display mode and stretches the window over the screen.
  return SDL_SetWindowFullscreen(w->sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool Window_IsFullScreen(HWND w) { return Known(w) && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN) != 0; }

bool Window_CreateGLContext(HWND w) {
  if (!Known(w) || !w->openGL) return false;
  // A second call keeps the existing context and merely makes it current and resets the pacing.
  if (!w->gl) w->gl = SDL_GL_CreateContext(w->sdl);
  if (!w->gl) return false;
  SDL_GL_MakeCurrent(w->sdl, w->gl);
  // The interval applies to the current context, so this must follow SDL_GL_MakeCurrent. A refusal
  // is stored as -1, which makes the next swap ask again.
  w->swapInterval = SDL_GL_SetSwapInterval(1) == 0 ? 1 : -1;
  w->nextPresent = {};
  return true;
}

void Window_DestroyGLContext(HWND w) {
  if (!Known(w) || !w->gl) return;
  // Unbound first, so that the context is not current when it is deleted.
  SDL_GL_MakeCurrent(w->sdl, nullptr);
  SDL_GL_DeleteContext(w->gl);
  w->gl = nullptr;
}

void* Window_SdlHandle(HWND w) { return Known(w) ? w->sdl : nullptr; }

bool Window_MakeGLCurrent(HWND w) { return Known(w) && w->gl && SDL_GL_MakeCurrent(w->sdl, w->gl) == 0; }

// Tries the window's mode, then the desktop mode of its display, then 60. The result is always
// above 0, which Window_SwapGLBuffers needs because it divides by it.
int Window_RefreshRate(HWND w) {
  if (!Known(w)) return 60;
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(w->sdl, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
  int display = SDL_GetWindowDisplayIndex(w->sdl);
  if (display >= 0 && SDL_GetDesktopDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
  return 60;
}

void Window_SwapGLBuffers(HWND w, int interval) {
  if (!Known(w) || !w->gl) return;
  interval = std::clamp(interval, 0, 4);
  if (interval != w->swapInterval) {
    SDL_GL_SetSwapInterval(interval);  // refused without retrace control: the pacing below holds
    w->swapInterval = interval;
  }
  SDL_GL_SwapWindow(w->sdl);
  using Clock = std::chrono::steady_clock;
  if (interval == 0) {
    // Unpaced frames clear the schedule, so returning to a paced interval does not wait for an old
    // due time.
    w->nextPresent = {};
    return;
  }
  // A driver that waited for the retrace returns at about the due time and
  // nothing is slept; one that did not is held back to the display's rate. A
  // late frame starts the schedule afresh instead of hurrying to catch up.
  Clock::time_point now = Clock::now();
  if (w->nextPresent != Clock::time_point{} && now < w->nextPresent) {
    std::this_thread::sleep_until(w->nextPresent);
    // Continues from the due time instead of the moment of waking, so small oversleeps do not add
    // up from frame to frame.
    now = w->nextPresent;
  }
  // Interval 2 at 60 Hz gives 33,333,333 ns. The 64-bit constant keeps the multiplication from
  // overflowing.
  auto period = std::chrono::nanoseconds(1000000000LL * interval / Window_RefreshRate(w));
  w->nextPresent = now + period;
}

// --- display modes, sample counts and gamma ----------------------------------

bool Window_ListDisplayModes(std::vector<WindowDisplayMode>* modes) {
  // Cleared first, so a failure leaves an empty list rather than old entries. Modes are those of
  // display 0; a negative count from SDL skips the loop and turns the result false.
  modes->clear();
  if (!WindowVideoAcquire()) return false;
  const int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(0, i, &mode) == 0) modes->push_back(WindowDisplayMode{mode.w, mode.h, mode.refresh_rate});
  }
  WindowVideoRelease();
  return n >= 0;
}

bool Window_DesktopSize(int* width, int* height) {
  if (!WindowVideoAcquire()) return false;
  SDL_DisplayMode mode{};
  const bool ok = SDL_GetDesktopDisplayMode(0, &mode) == 0;
  WindowVideoRelease();
  // On failure the caller's width and height are left untouched.
  if (!ok) return false;
  *width = mode.w;
  *height = mode.h;
  return true;
}

namespace window_probe {

// The counts one internal format offers for multisampled 2D textures.
using GetIntegerv = void (*)(unsigned, int*);
using GetInternalformativ = void (*)(unsigned, unsigned, unsigned, int, int*);
constexpr unsigned kMaxSamples = 0x8D57, kMaxColorTextureSamples = 0x910E, kMaxDepthTextureSamples = 0x910F;
constexpr unsigned kTexture2DMultisample = 0x9100, kNumSampleCounts = 0x9380, kSamples = 0x80A9;
constexpr unsigned kRGBA8 = 0x8058, kDepth24Stencil8 = 0x88F0;

// Builds a mask in which bit n stands for n samples. Counts 2, 4 and 8 give 0x114. Without a query
// function, powers of two up to the limit, and at most 16, are assumed.
uint32_t FormatCounts(GetInternalformativ query, unsigned format, int limit) {
  uint32_t mask = 0;
  if (!query) {
    for (int n = 2; n <= limit && n <= 16; n *= 2) mask |= 1u << n;
    return mask;
  }
  int count = 0;
  query(kTexture2DMultisample, format, kNumSampleCounts, 1, &count);
  // A count above 32 would overrun the array below, so it is treated as no support, like a count
  // of 0.
  if (count <= 0 || count > 32) return 0;
  int counts[32] = {};
  query(kTexture2DMultisample, format, kSamples, count, counts);
  for (int i = 0; i < count; ++i)
    if (counts[i] >= 2 && counts[i] <= 16 && counts[i] <= limit) mask |= 1u << counts[i];
  return mask;
}

// Sample limits can be read only with a context current, so a small hidden window is made for the
// purpose and torn down again. Any step that fails leaves the mask at 0.
uint32_t Probe() {
  if (!WindowVideoAcquire()) return 0;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // Creating a context makes it current, so the caller's binding is remembered here and put back
  // at the end.
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previous = SDL_GL_GetCurrentContext();
  uint32_t mask = 0;
  if (SDL_Window* sdl = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
    if (SDL_GLContext gl = SDL_GL_CreateContext(sdl)) {
      auto getIntegerv = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
      auto query = reinterpret_cast<GetInternalformativ>(SDL_GL_GetProcAddress("glGetInternalformativ"));
      // A non-null address does not prove support, as drivers may return one for functions they
      // lack. The extension list decides.
      if (!SDL_GL_ExtensionSupported("GL_ARB_internalformat_query")) query = nullptr;
      int maxSamples = 0, colour = 0, depth = 0;
      if (getIntegerv) {
        getIntegerv(kMaxSamples, &maxSamples);
        getIntegerv(kMaxColorTextureSamples, &colour);
        getIntegerv(kMaxDepthTextureSamples, &depth);
      }
      const int limit = std::min({maxSamples, colour, depth});
      // A count is kept only if colour and depth both offer it, as the two are used together:
      // 0x114 for colour and 0x14 for depth leave 0x14.
      if (limit >= 2) mask = FormatCounts(query, kRGBA8, limit) & FormatCounts(query, kDepth24Stencil8, limit);
      SDL_GL_MakeCurrent(sdl, nullptr);
      SDL_GL_DeleteContext(gl);
    }
    SDL_DestroyWindow(sdl);
  }
  if (previous) SDL_GL_MakeCurrent(previousWindow, previous);
  WindowVideoRelease();
  return mask;
}

}  // namespace window_probe

// Probed once, on the first call. A result of 0 from a failed probe is kept as well.
uint32_t Window_GLSampleCounts() {
  static const uint32_t mask = window_probe::Probe();
  return mask;
}

namespace window_gamma {

// Replaces SDL for reading and setting the ramp when not null. The pointer is not owned, so the
// layer must outlive its use.
const WindowGammaLayer* g_layer = nullptr;
// The ramp the display had before the first change, and the window it was
// changed through.
WindowGammaRamp g_original{};
// Non-null while a changed ramp is in force, which also means that g_original holds something to
// restore.
HWND g_changed = nullptr;
bool g_atExit = false;

bool SdlSet(HWND w, const WindowGammaRamp& r) {
  return Known(w) && SDL_SetWindowGammaRamp(w->sdl, r.red, r.green, r.blue) == 0;
}
bool SdlGet(HWND w, WindowGammaRamp* r) {
  return Known(w) && SDL_GetWindowGammaRamp(w->sdl, r->red, r->green, r->blue) == 0;
}
bool Set(HWND w, const WindowGammaRamp& r) { return g_layer ? g_layer->set(w, r) : SdlSet(w, r); }
bool Get(HWND w, WindowGammaRamp* r) { return g_layer ? g_layer->get(w, r) : SdlGet(w, r); }

}  // namespace window_gamma

bool Window_GetGammaRamp(HWND w, WindowGammaRamp* ramp) { return ramp && window_gamma::Get(w, ramp); }

bool Window_SetGammaRamp(HWND w, const WindowGammaRamp& ramp) {
  using namespace window_gamma;
  if (!g_changed) {
    // The ramp is read before the first change. If that fails nothing is altered, since there
    // would be no way back.
    if (!Get(w, &g_original)) return false;
    g_changed = w;
    // The exit handler is registered once per process, however often the gamma is changed and
    // restored.
    if (!g_atExit) {
      g_atExit = true;
      atexit(Window_RestoreGamma);
    }
  }
  return Set(w, ramp);
}

void Window_RestoreGamma() {
  using namespace window_gamma;
  if (!g_changed) return;
  HWND w = g_changed;
  // Cleared before the ramp is set, so a further call, such as the one at exit after DestroyWindow
  // has restored it, returns early.
  g_changed = nullptr;
  Set(w, g_original);
}

void Window_SetGammaLayer(const WindowGammaLayer* layer) {
  window_gamma::g_layer = layer;
  // The saved ramp was read through the previous layer, so it is forgotten; the next change reads
  // a fresh one through the new layer.
  window_gamma::g_changed = nullptr;
}
