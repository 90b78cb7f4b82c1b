// The main window: an SDL window with an OpenGL 3.3 core context, a message
// queue with Win32-shaped message numbers and a window procedure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/win_types.h"

enum : UINT {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_ACTIVATEAPP = 0x001C,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MOUSEWHEEL = 0x020A,
  WM_SYSCOMMAND = 0x0112,
  WM_POWERBROADCAST = 0x0218,
  WM_QUERYNEWPALETTE = 0x030F,
  WM_PALETTEISCHANGING = 0x0310,
  WM_PALETTECHANGED = 0x0311,
  WM_USER = 0x0400,
};

// WM_ACTIVATE states, WM_SYSCOMMAND commands and WM_POWERBROADCAST events.
enum : UINT { WA_INACTIVE = 0, WA_ACTIVE = 1 };
enum : UINT {
  SC_MINIMIZE = 0xF020,
  SC_NEXTWINDOW = 0xF040,
  SC_PREVWINDOW = 0xF050,
  SC_KEYMENU = 0xF100,
  SC_TASKLIST = 0xF130,
  SC_SCREENSAVE = 0xF140,
};
enum : UINT { PBT_APMQUERYSUSPEND = 0 };
const LRESULT BROADCAST_QUERY_DENY = 0x424D5144;

// PeekMessage removal flags, ShowWindow commands, SetWindowPos flags and
// GetSystemMetrics indices.
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_MINIMIZE = 6, SW_RESTORE = 9 };
enum : UINT {
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOACTIVATE = 0x0010,
  SWP_FRAMECHANGED = 0x0020,
  SWP_NOOWNERZORDER = 0x0200,
  SWP_ASYNCWINDOWPOS = 0x4000,
};
enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CYCAPTION = 4, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17 };
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
enum : int { GWL_STYLE = -16, GWL_EXSTYLE = -20 };

// Window styles understood by CreateMainWindow.
enum : DWORD {
  WS_POPUP = 0x80000000u,
  WS_VISIBLE = 0x10000000u,
  WS_CAPTION = 0x00C00000u,
  WS_SYSMENU = 0x00080000u,
  WS_MINIMIZEBOX = 0x00020000u,
  WS_OVERLAPPEDWINDOW = 0x00CF0000u,
};
enum : DWORD { WS_EX_TOPMOST = 0x00000008u };

// Virtual key codes of the keyboard messages.
enum : UINT {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
  VK_PAUSE = 0x13, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
  VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C,
  VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70,
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
};

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// Creates the OpenGL-capable main window whose client area is width x
// height. A null procedure means DefWindowProcA. WM_CREATE is sent before the
// call returns, its lParam pointing to a CREATESTRUCTA.
HWND CreateMainWindow(const char* title, int x, int y, int width, int height, DWORD style, WNDPROC proc);

// Plain windows of a registered class, drawn through their pixels (below).
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
};
struct CREATESTRUCTA {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  const char* lpszName;
  const char* lpszClass;
  DWORD dwExStyle;
};
// 0 when the name is empty or already registered (any case).
ATOM RegisterClassA(const WNDCLASSA* windowClass);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
// Position and size are those of the outer window (see AdjustWindowRect).
// WS_EX_TOPMOST keeps the window above the others.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// The program's own module for a null name; null for any other name.
HINSTANCE GetModuleHandleA(const char* name);

// Outer rectangle of a window with the given style around a client
// rectangle; the frame sizes are those the desktop last reported.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
// GWL_STYLE: WS_CAPTION gives a framed window, WS_POPUP a bare one; the
// change shows with SetWindowPos(SWP_FRAMECHANGED). GWL_EXSTYLE: topmost.
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL SetWindowTextA(HWND window, const char* text);
int GetWindowTextA(HWND window, char* text, int maxCount);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
// cx, cy is the outer size. insertAfter HWND_TOPMOST / HWND_NOTOPMOST sets
// or clears the always-on-top state unless SWP_NOZORDER is given.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
WNDPROC SetWindowProc(HWND window, WNDPROC proc);

// Message queue: platform events become messages of the window they belong to.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Bit 15 set while the key (VK_SHIFT, VK_CONTROL, VK_MENU, VK_TAB, letters,
// digits) is held down.
int16_t GetAsyncKeyState(int virtualKey);

// Paint requests: an invalid window gets WM_PAINT from UpdateWindow (sent at
// once) or from the message queue; BeginPaint validates it.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);

// The system cursor, in desktop coordinates.
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);

// Colour cursors: the picture (ARGB, rows top-down, at most 256 x 256)
// becomes the pointer with its hotspot; 1 when the display shows it, 0 when
// there is no display or it has no cursors (the caller then draws one).
// Null pixels put back the system's default pointer.
int32_t Window_SetColorCursor(const uint32_t* argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY);
// Shows or hides the pointer over the program's windows.
void Window_ShowCursor(int32_t on);

HWND GetForegroundWindow();
HWND GetFocus();
HWND SetFocus(HWND window);
int GetSystemMetrics(int index);

// Refuses SDL's own fallback to a driver that shows nothing (offscreen,
// dummy) unless SDL_VIDEODRIVER names it: for the game, which would otherwise
// run unseen when the display cannot be opened. Tools and tests draw
// offscreen either way.
void Window_RequireVisibleDisplay(bool require);
// Why the display could not be used by the last window or screen query that
// failed ("cannot open the display ..."); empty when it could.
const char* Window_VideoError();

// Pixels of a plain window: width x height words (blue, green, red,
// unused), rows top-down, pitch in bytes. Unlock shows what was drawn.
bool Window_LockPixels(HWND window, uint32_t** pixels, int* width, int* height, int* pitch);
void Window_UnlockPixels(HWND window);

// Full screen covers the desktop (the picture is scaled to it); off, the
// window is framed or bare as its style says. Used by the device layer.
bool Window_SetFullScreen(HWND window, bool fullScreen);
bool Window_IsFullScreen(HWND window);

// The SDL window of a window, for the platform layer's own units only.
void* Window_SdlHandle(HWND window);

// OpenGL context of a window, used by the device layer only.
bool Window_CreateGLContext(HWND window);
void Window_DestroyGLContext(HWND window);
bool Window_MakeGLCurrent(HWND window);
// Shows the back buffer. Interval 0 shows it at once; n waits for n display
// refreshes: the driver waits for the retrace where it can, and where it
// cannot (offscreen, or a driver that ignores the request) the presents are
// paced to the display's rate (60 Hz when the display reports none).
void Window_SwapGLBuffers(HWND window, int interval);
// Refreshes per second of the display showing the window (60 when unknown).
int Window_RefreshRate(HWND window);

// Display modes of the first display as SDL lists them (largest first; one
// entry per size and refresh rate), and the desktop's size. False when the
// display cannot be opened.
struct WindowDisplayMode {
  int width, height, refreshRate;
};
bool Window_ListDisplayModes(std::vector<WindowDisplayMode>* modes);
bool Window_DesktopSize(int* width, int* height);

// Sample counts an OpenGL 3.3 context offers for multisampled colour and
// depth-stencil images together: bit n set for n samples (n >= 2). Probed
// once, through a hidden window; 0 without OpenGL or multisampling.
uint32_t Window_GLSampleCounts();

// The gamma ramp of the display showing a window: 256 steps each of red,
// green and blue. The first change keeps the ramp the display had, and
// Window_RestoreGamma puts it back (also called at exit; the program's crash
// path calls it too). False where the driver has no gamma ramp.
struct WindowGammaRamp {
  uint16_t red[256], green[256], blue[256];
};
bool Window_SetGammaRamp(HWND window, const WindowGammaRamp& ramp);
bool Window_GetGammaRamp(HWND window, WindowGammaRamp* ramp);
void Window_RestoreGamma();
// Where the ramps go instead of SDL (tests): null puts SDL back.
struct WindowGammaLayer {
  bool (*set)(HWND window, const WindowGammaRamp& ramp);
  bool (*get)(HWND window, WindowGammaRamp* ramp);
};
void Window_SetGammaLayer(const WindowGammaLayer* layer);
