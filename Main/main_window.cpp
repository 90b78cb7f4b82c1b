#include "Main/main_window.h"

#include <algorithm>
#include <vector>

#include "Main/app_startup.h"
#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/error.h"
#include "engine/Misc/gdi_bitmap.h"
#include "engine/Misc/image_bmp_tga.h"
#include "engine/Misc/memory.h"
#include "platform/window/window.h"

int32_t g_HiddenByProgram = 0;

namespace {

DWORD MainWindowStyle(int32_t fullScreen) {
  return fullScreen ? WS_POPUP | WS_VISIBLE : WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
}

// Outer size of the main window for a client area of width x height.
void OuterSize(int32_t width, int32_t height, int32_t fullScreen, int32_t* outerWidth, int32_t* outerHeight) {
  RECT r{0, 0, width, height};
  if (!fullScreen) AdjustWindowRect(&r, MainWindowStyle(0), 0);
  *outerWidth = r.right - r.left;
  *outerHeight = r.bottom - r.top;
}

bool IsMouseButtonMessage(UINT message) { return message >= 0x201 && message <= 0x209; }

void RecaptureInput() {
  if (!g_ShellServices.acquireInput(1)) return;
  g_InputReleased = 0;
  g_ShellServices.setViewInputReleased(0);
}

bool KeyHeld(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

// Ctrl+Tab frees mouse and keyboard in windowed mode, Shift+Tab takes them back.
void CheckReleaseKeys() {
  if (KeyHeld(VK_CONTROL) && KeyHeld(VK_TAB) && !g_InputReleased) ReleaseInput(1);
  else if (KeyHeld(VK_SHIFT) && KeyHeld(VK_TAB) && g_InputReleased) RecaptureInput();
}

}  // namespace

int CreateMainWindow(int32_t width, int32_t height, int32_t fullScreen) {
  // The OpenGL window is created by its client size, which is what the
  // adjusted outer size of a windowed mode amounts to.
  g_MainWindow = CreateMainWindow("", 0, 0, width, height, MainWindowStyle(fullScreen), MainWndProc);
  return g_MainWindow != nullptr;
}

LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_ShellServices.installImeWindowHook(window);
      break;
    case WM_ACTIVATE:
      if (g_InputReleased) break;
      g_ShellServices.acquireInput((wParam & 0xFFFF) != WA_INACTIVE);
      return 0;
    case WM_CLOSE:
      g_QuitFlag = QUIT_FLAG_VALUE;
      return 0;
    case WM_KEYDOWN:
      CheckReleaseKeys();
      break;
    case WM_SYSCOMMAND:
      if (wParam == SC_SCREENSAVE || wParam == SC_KEYMENU || wParam == SC_PREVWINDOW || wParam == SC_NEXTWINDOW ||
          wParam == SC_TASKLIST)
        return 1;
      break;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMQUERYSUSPEND) return BROADCAST_QUERY_DENY;
      break;
    default:
      if (IsMouseButtonMessage(message) && g_InputReleased) RecaptureInput();
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void ResizeMainWindow(int32_t width, int32_t height, int32_t fullScreen) {
  bool full = fullScreen != 0;
  if (width == g_DisplayWidth && height == g_DisplayHeight && full == (g_DisplayFullScreen != 0)) return;
  int32_t outerWidth = 0, outerHeight = 0;
  OuterSize(width, height, full, &outerWidth, &outerHeight);
  if (full != (g_DisplayFullScreen != 0)) {
    SetWindowLongA(g_MainWindow, GWL_STYLE, (LONG)MainWindowStyle(full));
    SetWindowPos(g_MainWindow, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    if (!full && (width >= g_DisplayWidth || height >= g_DisplayHeight)) {
      ShowWindow(g_MainWindow, SW_MINIMIZE);
      ShowWindow(g_MainWindow, SW_HIDE);
      ShowWindow(g_MainWindow, SW_SHOW);
      ShowWindow(g_MainWindow, SW_RESTORE);
      g_HiddenByProgram = 0;
    }
  }
  g_DisplayWidth = width;
  g_DisplayHeight = height;
  g_DisplayFullScreen = full;
  SetWindowPos(g_MainWindow, HWND_NOTOPMOST, 0, 0, outerWidth, outerHeight, 0);
}

int ChangeDisplayMode(int32_t width, int32_t height, int32_t fullScreen) {
  if (!g_ShellServices.isDisplayModeAvailable(width, height, fullScreen)) return 1;
  const char* resizePicture = "Interface\\GameResizeSplash.bmp";
  g_ShellServices.showResizePicture(resizePicture);
  g_ShellServices.closeCurrentScreen(1);
  g_ShellServices.closeIngameInterface(1);
  // The device and every texture go: the interface's scheme goes with them
  // (initInterface loads it again on the new device).
  g_ShellServices.closeInterfaceWindows(0);
  g_ShellServices.setWorldsGraphicsActive(0);
  g_ShellServices.setObjectVisualsActive(0);
  g_ShellServices.shutdownGameView(1);
  ResizeMainWindow(width, height, fullScreen);
  if (!g_ShellServices.recreateGameDevice(g_MainWindow, width, height, fullScreen)) {
    g_QuitFlag = QUIT_FLAG_VALUE;
    return 0;
  }
  g_ShellServices.storeDisplayMode();
  LogWarning("display mode changed to %d x %d%s", width, height, fullScreen ? ", full screen" : "");
  g_ShellServices.showResizePicture(resizePicture);
  g_ShellServices.setWorldsGraphicsActive(1);
  g_ShellServices.setObjectVisualsActive(1);
  int32_t w = D3DInterface::Exists() ? D3DInterface::GetScreenWidth() : width;
  int32_t h = D3DInterface::Exists() ? D3DInterface::GetScreenHeight() : height;
  g_ShellServices.initInterface(w, h);
  g_ShellServices.resetInputArea(w, h, fullScreen);
  g_ShellServices.startFrontEnd(1);
  if (g_ShellGame.m_bGameRunning) g_ShellServices.rebuildIngameInterface(1);
  if (g_ShellGame.m_nGameState != GAME_STATE_NETWORK) g_Loop.rebaseRequest = 1;
  // The window system may take the focus away while the window changes;
  // the program draws only while its window has it.
  SetFocus(g_MainWindow);
  return 1;
}

void RequestDisplayModeChange(int32_t width, int32_t height, int32_t fullScreen, int32_t screenId) {
  g_DisplayModeRequest = DisplayModeRequest{width, height, fullScreen, screenId};
}

// The device owns the window's surface from its creation on: the back buffer
// is filled with the picture's top-left colour, and the picture, composed by
// GDI in a 32-bit DIB section of its visible size (centred on the display,
// cut to it), is copied through a lockable target of that size to its place
// and presented. Nothing of the display's size is allocated or copied.
namespace {

// The composed picture: a DIB section the caller frees with DeleteObject once
// it has been presented (its pixels are read in place, not copied), and where
// it goes on the display.
struct SplashCanvas {
  HBITMAP bitmap = nullptr;
  const uint32_t* pixels = nullptr;
  RECT place{};
};

SplashCanvas ComposeSplash(HDC paintDC, CGdiBitmap* bitmap, COLORREF background) {
  const int32_t left = (g_DisplayWidth - bitmap->GetWidth()) / 2, top = (g_DisplayHeight - bitmap->GetHeight()) / 2;
  const RECT place{std::max<int32_t>(left, 0), std::max<int32_t>(top, 0),
                   std::min<int32_t>(left + bitmap->GetWidth(), g_DisplayWidth),
                   std::min<int32_t>(top + bitmap->GetHeight(), g_DisplayHeight)};
  if (place.right <= place.left || place.bottom <= place.top) return {};
  const int32_t width = place.right - place.left, height = place.bottom - place.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows top-down, as the target's
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP canvas = CreateDIBSection(paintDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!canvas) return {};
  HDC memory = CreateCompatibleDC(paintDC);
  HGDIOBJ old = SelectObject(memory, canvas);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all{0, 0, width, height};
  FillRect(memory, &all, brush);
  bitmap->SetPosition(left - place.left, top - place.top);
  bitmap->Draw(memory);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(brush);
  return SplashCanvas{canvas, static_cast<const uint32_t*>(bits), place};
}

void PresentSplash(IDirect3DDevice9* device, const SplashCanvas& composed, COLORREF background) {
  IDirect3DSurface9* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
  D3DSURFACE_DESC desc{};
  const RECT& place = composed.place;
  const D3DCOLOR fill = 0xFF000000u | (uint32_t)GetRValue(background) << 16 | (uint32_t)GetGValue(background) << 8 |
                        GetBValue(background);
  IDirect3DSurface9* canvas = nullptr;
  if (SUCCEEDED(back->GetDesc(&desc)) && (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) &&
      place.right <= (LONG)desc.Width && place.bottom <= (LONG)desc.Height &&
      SUCCEEDED(device->ColorFill(back, nullptr, fill)) &&
      SUCCEEDED(device->CreateRenderTarget((UINT)(place.right - place.left), (UINT)(place.bottom - place.top),
                                           desc.Format, D3DMULTISAMPLE_NONE, 0, 1, &canvas, nullptr))) {
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(canvas->LockRect(&locked, nullptr, 0))) {
      uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
      const int32_t columns = place.right - place.left;
      for (int32_t y = 0; y < place.bottom - place.top; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(bits + (size_t)y * locked.Pitch);
        const uint32_t* in = composed.pixels + (size_t)y * columns;
        for (int32_t x = 0; x < columns; ++x) out[x] = in[x] | 0xFF000000u;
      }
      canvas->UnlockRect();
      if (SUCCEEDED(device->StretchRect(canvas, nullptr, back, &place, D3DTEXF_NONE)))
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    canvas->Release();
  }
  back->Release();
}

}  // namespace

void PaintSplash(const char* fileName) {
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  if (!device) return;
  BitmapInfoHeader header{};
  uint8_t* rows = nullptr;
  if (!ReadBMP(fileName, &header, &rows)) return;
  HDC windowDC = GetDC(g_MainWindow);
  HBITMAP picture = CreateBitmapFromBMP(windowDC, header, rows);
  ReleaseDC(g_MainWindow, windowDC);
  COLORREF background = BmpTopLeftColor(header, rows);
  MemFree(rows);
  CGdiBitmap bitmap;
  if (!bitmap.Attach(picture, 0, 0, 0)) return;

  PAINTSTRUCT paint{};
  HDC paintDC = BeginPaint(g_MainWindow, &paint);
  SplashCanvas canvas = ComposeSplash(paintDC, &bitmap, background);
  EndPaint(g_MainWindow, &paint);
  if (!canvas.bitmap) return;
  if (canvas.pixels) PresentSplash(device, canvas, background);
  DeleteObject(canvas.bitmap);
}

void DestroyMainWindow() {
  if (g_MainWindow) DestroyWindow(g_MainWindow);
  g_MainWindow = nullptr;
}

void HideMainWindow(int flag) {
  if (flag) {
    ShowWindow(g_MainWindow, SW_MINIMIZE);
    ShowWindow(g_MainWindow, SW_HIDE);
    g_HiddenByProgram = 1;
  } else {
    g_HiddenByProgram = 0;
    ShowWindow(g_MainWindow, SW_SHOW);
    ShowWindow(g_MainWindow, SW_RESTORE);
  }
}

void RestoreMainWindow() {
  if (GetForegroundWindow() == g_MainWindow && !g_HiddenByProgram) return;
  g_HiddenByProgram = 0;
  ShowWindow(g_MainWindow, SW_SHOW);
  ShowWindow(g_MainWindow, SW_RESTORE);
}

int ReleaseInput(int release) {
  if (release) {
    if (g_InputReleased) return 1;
    if (D3DInterface::Exists() && D3DInterface::GetScreenModeFlag()) return 0;
    if (!g_ShellServices.acquireInput(0)) return 0;
    g_ShellServices.setViewInputReleased(1);
    g_InputReleased = 1;
    // The freed cursor appears where the game's cursor was (kept in eighths
    // of a pixel), below the caption.
    RECT r{};
    GetWindowRect(g_MainWindow, &r);
    SetCursorPos(r.left + g_ShellServices.inputMouseX() / 8,
                 r.top + GetSystemMetrics(SM_CYCAPTION) + g_ShellServices.inputMouseY() / 8);
    return 1;
  }
  if (g_InputReleased) {
    if (!g_ShellServices.acquireInput(1)) return 0;
    g_InputReleased = 0;
    g_ShellServices.setViewInputReleased(0);
  }
  return 1;
}
