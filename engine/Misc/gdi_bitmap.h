// A GDI bitmap with an optional palette and a position, drawn into a device
// context; and the conversion of a read BMP into a bitmap of a context.
#pragma once

#include <cstdint>

#include "platform/window/gdi.h"

struct BitmapInfoHeader;

class CGdiBitmap {
 public:
  CGdiBitmap() = default;
  virtual ~CGdiBitmap();
  CGdiBitmap(const CGdiBitmap&) = delete;
  CGdiBitmap& operator=(const CGdiBitmap&) = delete;

  // Deletes the bitmap, then the palette.
  void Release();
  // Takes ownership of the bitmap. With the palette flag a palette is made:
  // from the colour table for up to 256 colours, else a halftone one.
  // 0 for a null handle or one that is not a bitmap.
  int Attach(HBITMAP bitmap, int32_t usePalette, int32_t x, int32_t y);
  int LoadFromResource(HINSTANCE instance, uint32_t resourceId, int32_t usePalette, int32_t x, int32_t y);
  // Loads a BMP file as a DIB section; a null path only releases.
  int LoadFromFile(HINSTANCE instance, const char* path, int32_t usePalette, int32_t x, int32_t y);
  // Copies the bitmap to (x, y) of the context. The palette is used only on
  // a palette display.
  void Draw(HDC dc);
  void DrawToWindow(HWND window);
  // The source rectangle scaled to (x + dx, y + dy, dw, dh).
  void DrawStretched(HDC dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw,
                     int32_t sh);

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  HBITMAP GetHandle() const { return m_hBitmap; }
  HPALETTE GetPalette() const { return m_hPalette; }
  void SetPosition(int32_t x, int32_t y) {
    m_x = x;
    m_y = y;
  }
  void GetRect(RECT* rect) const;

 private:
  void BeginPalette(HDC dc, HPALETTE* previous) const;

  HBITMAP m_hBitmap = nullptr;
  HPALETTE m_hPalette = nullptr;
  int32_t m_usePalette = 0;
  int32_t m_x = 0, m_y = 0;
  int32_t m_width = 0, m_height = 0;
};

// A colour bitmap of the context made from a header and the rows ReadBMP
// gave (bottom-up, padded); null when the header does not describe a bitmap.
HBITMAP CreateBitmapFromBMP(HDC dc, const BitmapInfoHeader& header, const uint8_t* rows);
// The picture's top-left pixel (the first pixel of the last stored row) of a
// 24-bit picture; black for any other.
COLORREF BmpTopLeftColor(const BitmapInfoHeader& header, const uint8_t* rows);
