#include "platform/window/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

struct PlatformWindow {
  SDL_Window* sdl = nullptr;
  SDL_GLContext gl = nullptr;
  WNDPROC proc = nullptr;
  std::string title;
  bool visible = false;
};

namespace {

std::vector<HWND> g_windows;
std::deque<MSG> g_queue;
HWND g_focus = nullptr;
int g_videoUsers = 0;

bool WindowVideoAcquire() {
  if (g_videoUsers == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  ++g_videoUsers;
  return true;
}

void WindowVideoRelease() {
  if (g_videoUsers > 0 && --g_videoUsers == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

HWND WindowFromSdlId(Uint32 id) {
  for (HWND w : g_windows)
    if (SDL_GetWindowID(w->sdl) == id) return w;
  return nullptr;
}

LPARAM PackPoint(int x, int y) { return (LPARAM)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x); }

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
      if (g_focus == w) g_focus = nullptr;
      Post(w, WM_ACTIVATEAPP, 0, 0);
      Post(w, WM_KILLFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: Post(w, WM_SIZE, 0, PackPoint(e.data1, e.data2)); break;
    case SDL_WINDOWEVENT_MOVED: Post(w, WM_MOVE, 0, PackPoint(e.data1, e.data2)); break;
    case SDL_WINDOWEVENT_EXPOSED: Post(w, WM_PAINT, 0, 0); break;
    case SDL_WINDOWEVENT_CLOSE: Post(w, WM_CLOSE, 0, 0); break;
    default: break;
  }
}

// Moves pending platform events into the message queue.
void PumpPlatformEvents() {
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
          LPARAM lp = (LPARAM)(((uint32_t)e.key.keysym.scancode & 0xFF) << 16) | 1;
          Post(w, e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, lp);
        }
        break;
      }
      case SDL_TEXTINPUT: {
        HWND w = WindowFromSdlId(e.text.windowID);
        if (w && (unsigned char)e.text.text[0] < 0x80 && e.text.text[0]) Post(w, WM_CHAR, (WPARAM)e.text.text[0], 1);
        break;
      }
      case SDL_MOUSEMOTION: {
        HWND w = WindowFromSdlId(e.motion.windowID);
        if (w) Post(w, WM_MOUSEMOVE, 0, PackPoint(e.motion.x, e.motion.y));
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        HWND w = WindowFromSdlId(e.button.windowID);
        if (!w) break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        UINT m = 0;
        if (e.button.button == SDL_BUTTON_LEFT) m = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        if (e.button.button == SDL_BUTTON_RIGHT) m = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        if (e.button.button == SDL_BUTTON_MIDDLE) m = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        if (m) Post(w, m, 0, PackPoint(e.button.x, e.button.y));
        break;
      }
      case SDL_MOUSEWHEEL: {
        HWND w = WindowFromSdlId(e.wheel.windowID);
        if (w) Post(w, WM_MOUSEWHEEL, (WPARAM)(uint32_t)((uint16_t)(int16_t)(e.wheel.y * 120) << 16), 0);
        break;
      }
      case SDL_QUIT: break;  // each window gets its own WM_CLOSE
      default: break;
    }
  }
}

bool Known(HWND w) { return w && std::find(g_windows.begin(), g_windows.end(), w) != g_windows.end(); }

}  // namespace

HWND CreateMainWindow(const char* title, int x, int y, int width, int height, DWORD style, WNDPROC proc) {
  if (width <= 0 || height <= 0 || !WindowVideoAcquire()) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  Uint32 flags = SDL_WINDOW_OPENGL | ((style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
  if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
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
  g_windows.push_back(w);
  if (!g_focus) g_focus = w;
  SendMessageA(w, WM_CREATE, 0, 0);
  return w;
}

BOOL DestroyWindow(HWND w) {
  if (!Known(w)) return 0;
  SendMessageA(w, WM_DESTROY, 0, 0);
  Window_DestroyGLContext(w);
  SDL_DestroyWindow(w->sdl);
  g_windows.erase(std::find(g_windows.begin(), g_windows.end(), w));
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

int GetWindowTextA(HWND w, char* text, int maxCount) {
  if (!Known(w) || !text || maxCount <= 0) return 0;
  int n = std::min<int>((int)w->title.size(), maxCount - 1);
  memcpy(text, w->title.data(), n);
  text[n] = 0;
  return n;
}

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
  int x = 0, y = 0, cw = 0, ch = 0, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowPosition(w->sdl, &x, &y);
  SDL_GetWindowSize(w->sdl, &cw, &ch);
  SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right);
  *r = RECT{x - left, y - top, x + cw + right, y + ch + bottom};
  return 1;
}

BOOL SetWindowPos(HWND w, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (!Known(w)) return 0;
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right);
  if (!(flags & SWP_NOSIZE) && cx - left - right > 0 && cy - top - bottom > 0)
    SDL_SetWindowSize(w->sdl, cx - left - right, cy - top - bottom);
  if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(w->sdl, x + left, y + top);
  return 1;
}

WNDPROC SetWindowProc(HWND w, WNDPROC proc) {
  if (!Known(w)) return nullptr;
  WNDPROC old = w->proc;
  w->proc = proc;
  return old;
}

BOOL PeekMessageA(MSG* msg, HWND w, UINT filterMin, UINT filterMax, UINT removeFlags) {
  PumpPlatformEvents();
  for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
    if (w && it->hwnd != w && it->message != WM_QUIT) continue;
    if ((filterMin || filterMax) && (it->message < filterMin || it->message > filterMax)) continue;
    if (msg) *msg = *it;
    if (removeFlags & PM_REMOVE) g_queue.erase(it);
    return 1;
  }
  return 0;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !Known(msg->hwnd)) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageA(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  if (!Known(w)) return 0;
  return w->proc ? w->proc(w, message, wp, lp) : DefWindowProcA(w, message, wp, lp);
}

BOOL PostMessageA(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  if (w && !Known(w)) return 0;
  g_queue.push_back(MSG{w, message, wp, lp, g_videoUsers ? SDL_GetTicks() : 0});
  return 1;
}

void PostQuitMessage(int exitCode) { g_queue.push_back(MSG{nullptr, WM_QUIT, (WPARAM)exitCode, 0, 0}); }

LRESULT DefWindowProcA(HWND w, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(w);
  return 0;
}

int16_t GetAsyncKeyState(int vk) {
  if (g_videoUsers == 0) return 0;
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
  return held ? int16_t(0x8000) : 0;
}

HWND GetForegroundWindow() { return g_focus; }
HWND GetFocus() { return g_focus; }

HWND SetFocus(HWND w) {
  HWND old = g_focus;
  if (Known(w)) {
    SDL_RaiseWindow(w->sdl);
    g_focus = w;
  }
  return old;
}

int GetSystemMetrics(int index) {
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
  if (!WindowVideoAcquire()) return 0;
  SDL_DisplayMode mode{};
  int v = 0;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) v = index == SM_CXSCREEN ? mode.w : mode.h;
  WindowVideoRelease();
  return v;
}

bool Window_CreateGLContext(HWND w) {
  if (!Known(w)) return false;
  if (!w->gl) w->gl = SDL_GL_CreateContext(w->sdl);
  if (!w->gl) return false;
  SDL_GL_MakeCurrent(w->sdl, w->gl);
  SDL_GL_SetSwapInterval(0);
  return true;
}

void Window_DestroyGLContext(HWND w) {
  if (!Known(w) || !w->gl) return;
  SDL_GL_MakeCurrent(w->sdl, nullptr);
  SDL_GL_DeleteContext(w->gl);
  w->gl = nullptr;
}

bool Window_MakeGLCurrent(HWND w) { return Known(w) && w->gl && SDL_GL_MakeCurrent(w->sdl, w->gl) == 0; }

void Window_SwapGLBuffers(HWND w) {
  if (Known(w) && w->gl) SDL_GL_SwapWindow(w->sdl);
}
