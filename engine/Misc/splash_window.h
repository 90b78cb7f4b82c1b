// A stand-alone top-most window showing a BMP picture centred on the screen
// until it is closed, switched off by the setting Interface\ShowSplash = 0.
#pragma once

#include <cstdint>

#include "platform/window/gdi.h"
#include "platform/window/window.h"

class CSplashWindow {
 public:
  CSplashWindow() { Clear(); }
  // Shows the picture at once (ShowFromFile).
  CSplashWindow(const char* imagePath, HINSTANCE instance, int32_t transparent);
  // Shows the picture named by a string of the program's resource pack.
  CSplashWindow(uint32_t stringId, HINSTANCE instance, int32_t transparent);
  ~CSplashWindow() { Close(); }
  CSplashWindow(const CSplashWindow&) = delete;
  CSplashWindow& operator=(const CSplashWindow&) = delete;

  // 1 when the window shows. With the transparent flag, pixels of the
  // picture's top-left colour leave what lay beneath visible.
  int ShowFromFile(const char* imagePath, HINSTANCE instance, int32_t transparent);
  // The same with the path from the program's string table; no string gives 0.
  int ShowFromString(uint32_t stringId, HINSTANCE instance, int32_t transparent);
  // Destroys the window and deletes the bitmap.
  void Close();
  // Forgets the window and bitmap without freeing them.
  void Clear();

  HWND GetWindow() const { return m_hWnd; }

 private:
  int CreateSplashWindow();
  void Paint(HWND window);
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
  char m_ImagePath[260] = {};
  HBITMAP m_hBitmap = nullptr;
  int32_t m_Width = 0, m_Height = 0;
  int32_t m_Transparent = 0;
  HINSTANCE m_hInstance = nullptr;
  // The picture's key colour, kept from the file: the bitmap does not show
  // its pixels.
  COLORREF m_KeyColor = 0;
};
