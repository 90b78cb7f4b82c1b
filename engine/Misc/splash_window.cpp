/*
 * Shows one BMP picture in a borderless top-most window in the middle of the screen. ShowFromFile
 * checks the setting and the path, then CreateSplashWindow loads the picture, creates the window
 * and turns the pixels into a bitmap. Drawing happens through WindowProc, which finds the object
 * through g_pSplashWindow, set while the window is being created. Messages that arrive before the
 * bitmap exists draw nothing. Close undoes all of this and also runs before a second show.
 */
#include "engine/Misc/splash_window.h"

#include <cstring>
#include <string>

#include "engine/Misc/codepage.h"
#include "engine/Misc/gdi_bitmap.h"
#include "engine/Misc/image_bmp_tga.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/registry.h"
#include "platform/resources/resource_pack.h"

namespace {

const char kSplashClassName[] = "####Splash####";

// The splash window being shown; one exists at a time.
CSplashWindow* g_pSplashWindow = nullptr;

}  // namespace

CSplashWindow::CSplashWindow(const char* imagePath, HINSTANCE instance, int32_t transparent) {
  Clear();
  ShowFromFile(imagePath, instance, transparent);
}

CSplashWindow::CSplashWindow(uint32_t stringId, HINSTANCE instance, int32_t transparent) {
  Clear();
  ShowFromString(stringId, instance, transparent);
}

int CSplashWindow::ShowFromString(uint32_t stringId, HINSTANCE instance, int32_t transparent) {
  std::u16string text;
  if (!Resources_LoadProgramString(stringId, &text) || text.empty()) return 0;
  // The string-table read keeps at most 259 characters of the code page.
  std::string path;
  // A path of 259 characters plus its terminator fills the 260-byte m_ImagePath exactly, so
  // ShowFromFile does not refuse it for its length.
  for (size_t i = 0; i < text.size() && path.size() < 259; ++i) {
    const int c = WideToCodePage(text[i]);
    path.push_back(char(c < 0 ? '?' : c));
  }
  return ShowFromFile(path.c_str(), instance, transparent);
}

int CSplashWindow::ShowFromFile(const char* imagePath, HINSTANCE instance, int32_t transparent) {
  // A second show replaces the first window rather than orphaning it.
  if (m_hWnd || m_hBitmap) Close();
  m_hWnd = nullptr;
  // The old window is already gone at this point, so a show that the setting or the path check
  // turns down still removes the earlier picture.
  CRegistryKeyPair pair("Interface");
  if (pair.ReadDword("ShowSplash", 1) == 0) return 0;
  // A path that does not fit is refused rather than cut to another name.
  if (!imagePath || strlen(imagePath) >= sizeof m_ImagePath) return 0;
  m_hInstance = instance;
  m_Transparent = transparent;
  strcpy(m_ImagePath, imagePath);
  return CreateSplashWindow();
}

int CSplashWindow::CreateSplashWindow() {
  BitmapInfoHeader header{};
  uint8_t* rows = nullptr;
  if (!ReadBMP(m_ImagePath, &header, &rows)) return 0;
  m_Width = header.biWidth;
  m_Height = header.biHeight;
  m_KeyColor = BmpTopLeftColor(header, rows);

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = m_hInstance;
  windowClass.lpszClassName = kSplashClassName;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered

  // Half the screen minus half the picture: 1920 / 2 - 640 / 2 puts a 640-wide picture at x = 640.
  // A picture wider than the screen gets a negative x.
  int x = GetSystemMetrics(SM_CXFULLSCREEN) / 2 - m_Width / 2;
  int y = GetSystemMetrics(SM_CYFULLSCREEN) / 2 - m_Height / 2;
  m_hWnd = CreateWindowExA(WS_EX_TOPMOST, kSplashClassName, nullptr, WS_POPUP | WS_VISIBLE, x, y, m_Width, m_Height,
                           nullptr, nullptr, GetModuleHandleA(nullptr), this);
  if (!m_hWnd) {
    MemFree(rows);
    return 0;
  }
  HDC dc = GetDC(m_hWnd);
  m_hBitmap = CreateBitmapFromBMP(dc, header, rows);
  ReleaseDC(m_hWnd, dc);
  MemFree(rows);
  if (!m_hBitmap) {
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return 0;
  }
  ShowWindow(m_hWnd, SW_SHOWNORMAL);
  UpdateWindow(m_hWnd);
  return 1;
}

void CSplashWindow::Close() {
  if (m_hWnd) DestroyWindow(m_hWnd);
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_hWnd = nullptr;
  m_hBitmap = nullptr;
  if (g_pSplashWindow == this) g_pSplashWindow = nullptr;
}

// Suits an object that owns nothing yet: on a showing window both handles would be lost. Width,
// height and key colour stay, as Paint stops before using them when there is no bitmap.
void CSplashWindow::Clear() {
  m_hWnd = nullptr;
  m_hBitmap = nullptr;
  m_Transparent = 0;
  m_hInstance = nullptr;
}

void CSplashWindow::Paint(HWND window) {
  if (!m_hBitmap) return;
  HDC windowDC = GetDC(window);
  HDC imageDC = CreateCompatibleDC(windowDC);
  HGDIOBJ oldImage = SelectObject(imageDC, m_hBitmap);
  if (!m_Transparent) {
    BitBlt(windowDC, 0, 0, m_Width, m_Height, imageDC, 0, 0, SRCCOPY);
  } else {
    // Mask: white where the picture has the key colour.
    HBITMAP mask = CreateBitmap(m_Width, m_Height, 1, 1, nullptr);
    HDC maskDC = CreateCompatibleDC(windowDC);
    HGDIOBJ oldMask = SelectObject(maskDC, mask);
    // A blit from colour to one bit per pixel gives white where the source equals its background
    // colour, hence the key colour is set on imageDC just for this copy.
    COLORREF oldBackground = SetBkColor(imageDC, m_KeyColor);
    BitBlt(maskDC, 0, 0, m_Width, m_Height, imageDC, 0, 0, SRCCOPY);
    SetBkColor(imageDC, oldBackground);
    // Off screen: beneath ^ picture, kept only under the mask, ^ picture again
    // gives the picture with what lay beneath showing through its key colour.
    HBITMAP composed = CreateCompatibleBitmap(windowDC, m_Width, m_Height);
    HDC composedDC = CreateCompatibleDC(windowDC);
    HGDIOBJ oldComposed = SelectObject(composedDC, composed);
    BitBlt(composedDC, 0, 0, m_Width, m_Height, windowDC, 0, 0, SRCCOPY);
    // One channel traced: beneath 0x0F, picture 0x3C gives 0x33. Under a white mask 0x33 stays and
    // 0x33 ^ 0x3C is 0x0F again; under black it becomes 0, and 0 ^ 0x3C is the picture's 0x3C.
    BitBlt(composedDC, 0, 0, m_Width, m_Height, imageDC, 0, 0, SRCINVERT);
    BitBlt(composedDC, 0, 0, m_Width, m_Height, maskDC, 0, 0, SRCAND);
    BitBlt(composedDC, 0, 0, m_Width, m_Height, imageDC, 0, 0, SRCINVERT);
    BitBlt(windowDC, 0, 0, m_Width, m_Height, composedDC, 0, 0, SRCCOPY);
    SelectObject(composedDC, oldComposed);
    DeleteDC(composedDC);
    DeleteObject(composed);
    SelectObject(maskDC, oldMask);
    DeleteDC(maskDC);
    DeleteObject(mask);
  }
  SelectObject(imageDC, oldImage);
  DeleteDC(imageDC);
  ReleaseDC(window, windowDC);
}

LRESULT CSplashWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_pSplashWindow = static_cast<CSplashWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
      return 1;
    // Reporting the background as erased keeps it from being filled, as the transparent branch of
    // Paint copies the window's present pixels as what lies beneath.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
      // Paint draws through GetDC, which leaves the update region invalid; DefWindowProcA after
      // the break validates it, or WM_PAINT would keep coming.
      if (g_pSplashWindow) g_pSplashWindow->Paint(window);
      break;
    case WM_PALETTECHANGED:
      if ((HWND)wParam == window) return 1;
      [[fallthrough]];
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
      InvalidateRect(window, nullptr, 0);
      UpdateWindow(window);
      return 1;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
